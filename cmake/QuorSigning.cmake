# Authenticode signing of quorsetup.exe after it is linked and stripped.
# Unsigned unless a certificate is given here or, at build time, in the
# environment (QUOR_SIGN_CERT, QUOR_SIGN_KEY, QUOR_SIGN_TIMESTAMP_URL,
# QUOR_SIGN_PASSWORD_FILE); cmake/sign-program says what each is.
set(QUOR_SIGN_CERT "" CACHE FILEPATH
    "PEM certificate (with QUOR_SIGN_KEY) or PKCS#12 file to sign quorsetup.exe with")
set(QUOR_SIGN_KEY "" CACHE FILEPATH "PEM private key of QUOR_SIGN_CERT")
set(QUOR_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server; empty: no time stamp")

# quor_sign_program(target): runs on every build and signs when the program
# was linked anew or the settings changed. The host quorpack of
# cmake/QuorEmbedded.cmake gives the download-tag slot that signing adds.
function(quor_sign_program target)
  add_custom_target(sign_${target} ALL
    COMMAND bash ${QUOR_ROOT}/cmake/sign-program $<TARGET_FILE:${target}> "${QUOR_SIGN_CERT}"
            "${QUOR_SIGN_KEY}" "${QUOR_SIGN_TIMESTAMP_URL}" "${QUOR_VENDOR_URL}"
            ${quorpack_program}
    DEPENDS ${target} ${quorpack_target} VERBATIM)
endfunction()
