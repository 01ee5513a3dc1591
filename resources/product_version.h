/* The version this build declares: the resource compiler puts it in the
   version block, and the add/remove-programs entry shows the same text. */
#pragma once

#define QUOR_BUILD_NUMBER "1103300"
#define QUOR_BUILD_TIME "20110330T1255"
#define QUOR_FILE_VERSION 20000,11,330,0
#define QUOR_PRODUCT_VERSION 2011,3,30,1255
/* The block's "ProductVersion" text. */
#define QUOR_PRODUCT_VERSION_TEXT QUOR_BUILD_TIME
