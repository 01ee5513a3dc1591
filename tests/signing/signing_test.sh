#!/usr/bin/env bash
# Signing as a release engineer does it, with a throwaway certificate: a copy
# of quorsetup.exe signed from PEM files and one from a PKCS#12 file with a
# password, each verified by osslsigncode; no certificate leaves the program
# as it was; the signed copy installs and uninstalls under Wine.
#   signing_test.sh QUORSETUP SIGN_PROGRAM
set -euo pipefail
setup=$1
sign=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAILED: $*" >&2; exit 1; }

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Quorvella Throwaway Signing" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
printf 'throwaway-%s' "$$" > password.txt
openssl pkcs12 -export -inkey key.pem -in cert.pem -out bundle.p12 \
  -passout file:password.txt 2>/dev/null

verified() {  # program
  osslsigncode verify -CAfile cert.pem -in "$1" > "$1.verify" 2>&1 \
    && grep -q 'Signature verification: ok' "$1.verify"
}

cp "$setup" unsigned.exe
env -u QUOR_SIGN_CERT bash "$sign" unsigned.exe
cmp -s "$setup" unsigned.exe || fail "a build without a certificate changed the program"

cp "$setup" pem.exe
bash "$sign" pem.exe cert.pem key.pem
verified pem.exe || { cat pem.exe.verify; fail "the PEM-signed copy does not verify"; }
grep -q 'Message digest algorithm *: SHA256' pem.exe.verify || fail "not signed with SHA-256"

cp "$setup" p12.exe
QUOR_SIGN_PASSWORD_FILE=$work/password.txt QUOR_SIGN_CERT=$work/bundle.p12 bash "$sign" p12.exe
verified p12.exe || { cat p12.exe.verify; fail "the PKCS#12-signed copy does not verify"; }

# A changed program no longer verifies.
cp pem.exe tampered.exe
printf 'x' | dd of=tampered.exe bs=1 seek=4096 conv=notrunc 2>/dev/null
! verified tampered.exe || fail "a changed program still verifies"

# The client ends at once after -installonly, so nothing of the run stays running.
code=0
wine "$work/pem.exe" -silent -eulaaccepted:1004130.en -installonly >/dev/null 2>&1 || code=$?
[ "$code" -eq 100 ] || fail "the signed copy ended with $code, not 100"
code=0
wine "$work/pem.exe" -silent -uninstall >/dev/null 2>&1 || code=$?
[ "$code" -eq 100 ] || fail "the signed copy's uninstall ended with $code, not 100"
echo "[  PASSED  ] signing: PEM and PKCS#12 signatures verify; the signed copy installs"
