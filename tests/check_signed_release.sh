#!/bin/sh
# A signed release with throwaway keys made here, and its rebuild by someone without them. A test
# certificate authority issues a code-signing certificate; a fresh OpenPGP key lives in a GNUPGHOME of
# the test's own. The signed program must verify against the test authority and still hold every case in
# the CPU emulator; SHA256SUMS.asc must verify, and SHA256SUMS list every file; a second clone built with
# --attach must give the same bytes for every file. No key leaves the test's temporary folder.
# Usage: check_signed_release.sh SOURCE_DIR
set -eu
source=$1
. "$(dirname "$0")/release_workspace.sh"
release_workspace signed
export GNUPGHOME="$work/gnupg"
trap 'gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
keys=$work/keys
mkdir -m 700 "$keys" "$GNUPGHOME"

# The authority, and the signer it vouches for, bundled with its key in a PKCS#12 file.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=mastervol test authority" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$keys/authority.key" -out "$keys/authority.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=mastervol test signer" \
    -keyout "$keys/signer.key" -out "$keys/signer.csr" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    >"$keys/signer.ext"
openssl x509 -req -days 2 -in "$keys/signer.csr" -CA "$keys/authority.pem" -CAkey "$keys/authority.key" \
    -CAcreateserial -extfile "$keys/signer.ext" -out "$keys/signer.pem" 2>/dev/null
printf 'throwaway\n' >"$keys/password"
openssl pkcs12 -export -in "$keys/signer.pem" -inkey "$keys/signer.key" -certfile "$keys/authority.pem" \
    -passout "file:$keys/password" -out "$keys/signer.p12"
gpg --batch --pinentry-mode loopback --passphrase '' \
    --quick-gen-key 'mastervol test <test@mastervol.invalid>' ed25519 sign 1d 2>/dev/null
key=$(gpg --batch --with-colons --list-keys 2>/dev/null | sed -n 's/^fpr:*\([0-9A-F]*\):$/\1/p' | head -n 1)
[ -n "$key" ] || fail "no OpenPGP key was made"

for clone in signed rebuilt; do
    git clone -q "$source" "$work/$clone"
done
(cd "$work/signed" && scripts/release --snapshot --authenticode "$keys/signer.p12" \
    --password-file "$keys/password" --openpgp-key "$key" >/dev/null)
dist=$work/signed/dist
version=$(sed -n 's/^project(mastervol VERSION \([0-9.]*\) .*/\1/p' "$work/signed/CMakeLists.txt")

(cd "$dist" && gpg --batch --verify SHA256SUMS.asc SHA256SUMS 2>/dev/null) || fail "SHA256SUMS.asc does not verify"
(cd "$dist" && sha256sum --quiet --check SHA256SUMS) || fail "SHA256SUMS does not match dist/"
listed=$(awk '{print $2}' "$dist/SHA256SUMS" | sort | tr '\n' ' ')
present=$(ls "$dist" | grep -v -x -e SHA256SUMS -e SHA256SUMS.asc | sort | tr '\n' ' ')
[ "$listed" = "$present" ] || fail "SHA256SUMS lists $listed, dist/ holds $present"
[ -s "$dist/mastervol-$version.exe.sig" ] || fail "no detached signature"

program=$work/mastervol.exe
unzip -p "$dist/mastervol-$version-win32.zip" mastervol.exe >"$program"
osslsigncode verify -CAfile "$keys/authority.pem" -in "$program" >"$work/verify.txt" 2>&1 \
    || fail "the signed program does not verify against the test authority: $(cat "$work/verify.txt")"
/usr/bin/python3 "$source/tests/emulator/emulated_program_test.py" "$program" >"$work/emulated.txt" 2>&1 \
    || fail "the signed program fails in the emulator: $(tail -n 30 "$work/emulated.txt")"

# Without the keys: the published signature, attached to a build of one's own.
(cd "$work/rebuilt" && scripts/release --snapshot --attach "$dist/mastervol-$version.exe.sig" \
    --ca-file "$keys/authority.pem" >/dev/null)
# All the same but the OpenPGP signature, which only the key can make.
different=$(differing_files "$dist" "$work/rebuilt/dist")
[ "$different" = " SHA256SUMS.asc" ] || fail "the rebuild differs from the signed release in:$different"
echo "PASS: signed with throwaway keys; verifies; every emulated case holds; --attach gives the same bytes"
