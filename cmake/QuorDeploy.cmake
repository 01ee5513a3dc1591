# Windows trees: the deploy/ folder beside quorsetup.exe (winget manifests,
# the Intune app description, the Chocolatey package and a plain sheet),
# written by cmake/deploy_files.py after the program is signed, from the
# exit-code table, the version block, the setup table and the shipped file.

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QUOR_DEPLOY_ARCHITECTURE x86)
else()
  set(QUOR_DEPLOY_ARCHITECTURE x64)
endif()
set(QUOR_DOWNLOAD_URL
    "https://www.${QUOR_VENDOR_DOMAIN}/download/${QUOR_DEPLOY_ARCHITECTURE}/quorsetup.exe"
    CACHE STRING "absolute https address the deployment files download quorsetup.exe from")
# The generator checks it again at build time; this stops a bad value before
# anything is built.
if(NOT QUOR_DOWNLOAD_URL MATCHES "^https://[^/?#:@\"' ]+(:[0-9]+)?(/[^\"' ]*)?$")
  message(FATAL_ERROR "QUOR_DOWNLOAD_URL must be an absolute https:// address of "
          "quorsetup.exe (no spaces or quotes), not '${QUOR_DOWNLOAD_URL}'")
endif()

# quor_deploy_files(target): runs on every build after the signing step.
function(quor_deploy_files target)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_custom_target(deploy_files ALL
    COMMAND Python3::Interpreter ${QUOR_ROOT}/cmake/deploy_files.py
            --program $<TARGET_FILE:${target}>
            --exit-codes ${QUOR_ROOT}/installer/exit_codes.h
            --version-header ${QUOR_ROOT}/resources/product_version.h
            --version-resource ${QUOR_ROOT}/resources/installer.rc
            --setup ${QUOR_SETUP_SOURCE}
            --download-url ${QUOR_DOWNLOAD_URL}
            --vendor-url ${QUOR_VENDOR_URL}
            --architecture ${QUOR_DEPLOY_ARCHITECTURE}
            --signing-cert "${QUOR_SIGN_CERT}"
            --out $<TARGET_FILE_DIR:${target}>/deploy
    DEPENDS ${target} VERBATIM)
  add_dependencies(deploy_files sign_${target})
endfunction()
