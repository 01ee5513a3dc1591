#!/usr/bin/env bash
# Signing as a release engineer does it, with a throwaway certificate: a copy
# of quorsetup.exe signed from PEM files and one from a PKCS#12 file with a
# password, each verified by osslsigncode; no certificate leaves the program
# as it was; the signed copy installs and uninstalls under Wine. The
# signature carries a blank download-tag slot; a tagged copy still verifies
# and passes the stricter padding check, differs only in the slot and the
# checksum, and installs under the agreement it names without being asked.
#   signing_test.sh QUORSETUP SIGN_PROGRAM QUORPACK
set -euo pipefail
setup=$1
sign=$2
export QUOR_QUORPACK=$3
padding_check=$(cd "$(dirname "$0")" && pwd)/padding_check.py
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

# The slot is inside the signature data: nothing follows it but padding.
[ "$("$QUOR_QUORPACK" tag --show pem.exe)" = "no tag: the slot is blank" ] \
  || fail "the signed copy has no blank tag slot"
for program in pem.exe p12.exe; do /usr/bin/python3 "$padding_check" "$program" || fail "padding"; done

"$QUOR_QUORPACK" tag pem.exe tagged.exe eula=0810240.de
"$QUOR_QUORPACK" tag pem.exe tagged-again.exe eula=0810240.de
cmp -s tagged.exe tagged-again.exe || fail "tagging twice gave different bytes"
[ "$("$QUOR_QUORPACK" tag --show tagged.exe)" = "eula=0810240.de" ] || fail "the tag does not read back"
verified tagged.exe || { cat tagged.exe.verify; fail "the tagged copy does not verify"; }
/usr/bin/python3 "$padding_check" tagged.exe || fail "the tagged copy fails the padding check"
[ "$(stat -c %s tagged.exe)" -eq "$(stat -c %s pem.exe)" ] || fail "tagging changed the size"
# Only the slot (256 bytes) and the checksum (4 bytes at optional header + 64) differ.
pe=$(od -An -tu4 -j60 -N4 pem.exe | tr -d ' ')
checksum=$((pe + 24 + 64 + 1))
span=$({ cmp -l pem.exe tagged.exe || true; } |
  awk -v c="$checksum" '$1 < c || $1 >= c + 4 {if (!n++) first = $1; last = $1} END {print n ? last - first : -1}')
[ "$span" -ge 0 ] && [ "$span" -lt 256 ] || fail "the tagged copy differs outside the slot"
! "$QUOR_QUORPACK" tag tagged.exe retagged.exe eula=1004130.en 2>/dev/null \
  || fail "a tagged slot was overwritten without --replace"
! "$QUOR_QUORPACK" tag "$setup" unsigned-tagged.exe eula=1004130.en 2>/dev/null \
  || fail "an unsigned program was tagged"
"$QUOR_QUORPACK" tag pem.exe unknown.exe eula=9999999.xx
# A slot that is not exactly a tag (a byte after its text): still a valid
# signature, but no tag.
cp tagged.exe damaged.exe
# The last magic in the file is the slot's (the program's own code holds one too).
slot=$(grep -obUa QuorvTag tagged.exe | awk -F: 'END {print $1}')
printf 'x' | dd of=damaged.exe bs=1 seek=$((slot + 255)) conv=notrunc 2>/dev/null
verified damaged.exe || fail "a damaged slot broke the signature"
[ "$("$QUOR_QUORPACK" tag --show damaged.exe)" = "no tag: data after the tag's text" ] \
  || fail "the damaged slot reads as $("$QUOR_QUORPACK" tag --show damaged.exe)"

record='HKCU\Software\Quorvella\Quorvella Streaming Services\Demo Version'
recorded() {  # value name
  wine reg query "$record" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n {print $3}'
}
run() {  # expected exit code, program, switches...
  local expected=$1 program=$2 code=0
  shift 2
  rm -rf logs && mkdir logs
  (cd logs && wine "$work/$program" "$@" -logfile >/dev/null 2>&1) || code=$?
  [ "$code" -eq "$expected" ] || { cat logs/log_* >&2 || true; fail "$program $* ended with $code, not $expected"; }
}

# The client ends at once after -installonly, so nothing of the run stays running.
run 100 pem.exe -silent -eulaaccepted:1004130.en -installonly
! grep -q 'download tag' logs/log_* || fail "an untagged copy logged a download tag"
run 100 pem.exe -silent -uninstall
# Untagged: a silent run without a switch has no agreement.
run 200 pem.exe -silent -installonly
! grep -q 'download tag' logs/log_* || fail "an untagged copy logged a download tag"
# Tagged: the tag's agreement, without a switch and without the dialog.
run 100 tagged.exe -silent -installonly
[ "$(recorded EulaMethod)" = installerdownload ] || fail "EulaMethod is $(recorded EulaMethod)"
[ "$(recorded EulaId)" = 0810240.de ] || fail "EulaId is $(recorded EulaId)"
grep -q 'The download tag names eula 0810240.de' logs/log_* || fail "the tag was not logged"
run 100 tagged.exe -silent -uninstall
# The command line comes first; an id the table does not hold is skipped.
run 100 tagged.exe -silent -eulaaccepted:1004130.en -installonly
[ "$(recorded EulaMethod)" = installercmdline ] || fail "the command line did not win over the tag"
run 100 tagged.exe -silent -uninstall
run 200 unknown.exe -silent -installonly
grep -q '(9999999.xx,installerdownload)' logs/log_* || fail "the unknown id is not in the list"
run 200 damaged.exe -silent -installonly
grep -q "The download tag is not used: data after the tag's text" logs/log_* \
  || fail "the damaged tag's refusal was not logged"
echo "[  PASSED  ] signing: PEM and PKCS#12 signatures verify with a blank tag slot; a tagged copy verifies, passes the padding check and installs under its agreement"
