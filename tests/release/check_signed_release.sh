#!/bin/sh
# Signed releases with throwaway keys made here, and their rebuilds by someone without them, across the
# osslsigncode versions that Debian 12 users meet: the one installed, and the archive's 2.5, unpacked
# from its package (scripts/ensure-packages fetches it) into the test's folder and run from there. A test certificate authority issues a
# code-signing certificate and a time-stamping one; a fresh OpenPGP key lives in a GNUPGHOME of the test's
# own; a local RFC 3161 time-stamp authority (openssl ts behind a small HTTP handler) answers on the
# loopback.
#  - Release A, signed by the installed osslsigncode: the program verifies against the test authority
#    and holds every case in the CPU emulator; SHA256SUMS.asc verifies and SHA256SUMS lists every file.
#    It is rebuilt by 2.5 under a clock moved past the certificate's end.
#  - Release B, signed by 2.5 with a time stamp, which verifies; it is rebuilt by the installed version
#    in its own clone, from the signature kept in dist/.
# Every rebuild must give the signed release's bytes: release A's from the DER form with the
# WIN_CERTIFICATE header, release B's from PEM with text around it. Every form of each signature (PEM,
# PEM with text around it, DER bare and with the header), as each version extracts it, turns into the
# same PEM. A signature that does not verify leaves dist/ as it was. No key leaves the test's temporary
# folder.
# Usage: check_signed_release.sh SOURCE_DIR
set -eu
source=$1
. "$(dirname "$0")/release_workspace.sh"
release_workspace signed
export GNUPGHOME="$work/gnupg"
trap '[ -z "${tsa-}" ] || kill "$tsa" 2>/dev/null; gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
keys=$work/keys
mkdir -m 700 "$keys" "$GNUPGHOME"

# Debian 12's own osslsigncode, beside the installed one: its package, which scripts/ensure-packages
# fetches into build/downloads (a test downloads nothing), unpacked here and run from the test's folder.
package=$(ls "$source"/build/downloads/osslsigncode_2.5-4_*.deb 2>/dev/null | head -n 1)
[ -n "$package" ] || missing "Debian 12's osslsigncode 2.5 package in $source/build/downloads (scripts/ensure-packages release-tests fetches it)"
dpkg-deb -x "$package" "$work/osslsigncode-2.5"
mkdir "$work/with-2.5" "$work/with-2.5-expired"
ln -s "$work/osslsigncode-2.5/usr/bin/osslsigncode" "$work/with-2.5/osslsigncode"
"$work/with-2.5/osslsigncode" --version 2>&1 | grep -q '^osslsigncode 2\.5' || fail "no osslsigncode 2.5 to run"
# ... and run under a clock three years on, past every certificate made here.
printf '#!/bin/sh\nexec faketime -f +1095d "%s" "$@"\n' "$work/with-2.5/osslsigncode" >"$work/with-2.5-expired/osslsigncode"
chmod 755 "$work/with-2.5-expired/osslsigncode"

# The authority, the signer and the time-stamp authority it vouches for.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=mastervol test authority" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$keys/authority.key" -out "$keys/authority.pem" 2>/dev/null
issue() {
    openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$keys/$2.key" -out "$keys/$2.csr" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,%s\nextendedKeyUsage=critical,%s\n' "$3" "$4" >"$keys/$2.ext"
    openssl x509 -req -days 2 -in "$keys/$2.csr" -CA "$keys/authority.pem" -CAkey "$keys/authority.key" \
        -CAcreateserial -extfile "$keys/$2.ext" -out "$keys/$2.pem" 2>/dev/null
}
issue "mastervol test signer" signer digitalSignature codeSigning
issue "mastervol test time stamps" tsa digitalSignature,nonRepudiation timeStamping
printf 'throwaway\n' >"$keys/password"
openssl pkcs12 -export -in "$keys/signer.pem" -inkey "$keys/signer.key" -certfile "$keys/authority.pem" \
    -passout "file:$keys/password" -out "$keys/signer.p12"
gpg --batch --pinentry-mode loopback --passphrase '' \
    --quick-gen-key 'mastervol test <test@mastervol.invalid>' ed25519 sign 1d 2>/dev/null
key=$(gpg --batch --with-colons --list-keys 2>/dev/null | sed -n 's/^fpr:*\([0-9A-F]*\):$/\1/p' | head -n 1)
[ -n "$key" ] || fail "no OpenPGP key was made"

# The time-stamp authority, on a port of the system's choosing.
printf '01\n' >"$keys/tsa-serial"
cat >"$keys/tsa.cnf" <<CONFIG
[ tsa ]
default_tsa = test
[ test ]
serial = $keys/tsa-serial
signer_cert = $keys/tsa.pem
certs = $keys/authority.pem
signer_key = $keys/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
CONFIG
/usr/bin/python3 "$source/tests/release/time_stamp_authority.py" "$keys/tsa.cnf" >"$work/tsa-port" &
tsa=$!
tries=0
until [ -s "$work/tsa-port" ] || [ $tries -ge 100 ]; do tries=$((tries + 1)); sleep 0.1; done
[ -s "$work/tsa-port" ] || fail "the time-stamp authority did not start"
tsa_url=http://127.0.0.1:$(cat "$work/tsa-port")

# The clones are of the committed HEAD, whatever the work tree holds; their releases are snapshots, whose
# files the commit names. A release's signature of a program (mastervol or mastervolw), as it names it.
signature_of() { (cd "$work/$1/dist" && ls -- "$2"-*.exe.sig); }

# release CLONE [PATH_FIRST] ARGUMENT...: a release built in a fresh clone (or the clone already there),
# with an osslsigncode of PATH_FIRST's when that is not empty.
release() {
    clone=$1 path_first=$2
    shift 2
    [ -d "$work/$clone" ] || git clone -q "$source" "$work/$clone"
    (cd "$work/$clone" && PATH="${path_first:+$path_first:}$PATH" scripts/release --snapshot "$@" >"$work/$clone.txt" 2>&1) \
        || fail "scripts/release $* in $clone: $(tail -n 20 "$work/$clone.txt")"
}

check_signed() {
    dist=$work/$1/dist
    (cd "$dist" && gpg --batch --verify SHA256SUMS.asc SHA256SUMS 2>/dev/null) || fail "$1: SHA256SUMS.asc does not verify"
    (cd "$dist" && sha256sum --quiet --check SHA256SUMS) || fail "$1: SHA256SUMS does not match dist/"
    listed=$(awk '{print $2}' "$dist/SHA256SUMS" | sort | tr '\n' ' ')
    present=$(ls "$dist" | grep -v -x -e SHA256SUMS -e SHA256SUMS.asc | sort | tr '\n' ' ')
    [ "$listed" = "$present" ] || fail "$1: SHA256SUMS lists $listed, dist/ holds $present"
    # Both programs signed, each with a detached signature of its own.
    for name in mastervol mastervolw; do
        head -n 1 "$dist/$(signature_of "$1" "$name")" | grep -qx -- '-----BEGIN PKCS7-----' \
            || fail "$1: $name's signature is not PEM PKCS#7"
        unzip -p "$dist"/mastervol-*-win32.zip "$name.exe" >"$work/$1-$name.exe"
        osslsigncode verify -CAfile "$keys/authority.pem" -TSA-CAfile "$keys/authority.pem" -in "$work/$1-$name.exe" \
            >"$work/$1-$name-verify.txt" 2>&1 || fail "$1: $name.exe does not verify: $(cat "$work/$1-$name-verify.txt")"
    done
    cp "$work/$1-mastervol.exe" "$work/$1.exe"
    cp "$work/$1-mastervol-verify.txt" "$work/$1-verify.txt"
}

same_release() {
    different=$(differing_files "$work/$1/dist" "$work/$2/dist")
    # All the same but the OpenPGP signature, which only the key can make; a rebuild over the published
    # files leaves that one as it was, and it still verifies.
    case $different in
        "" | " SHA256SUMS.asc") ;;
        *) fail "$2 differs from the signed release $1 in:$different" ;;
    esac
    [ -z "$different" ] && { (cd "$work/$2/dist" && gpg --batch --verify SHA256SUMS.asc SHA256SUMS 2>/dev/null) \
        || fail "$2: the published SHA256SUMS.asc does not verify its SHA256SUMS"; }
    echo "ok: $2 gives the bytes of $1"
}

# signature_forms NAME EXE: the forms of EXE's signature that each osslsigncode extracts, in
# $work/forms/NAME-VERSION.FORM: pem, pem-in-text, der (as that version writes it), and der-other (the
# other DER form: with the WIN_CERTIFICATE header where that version writes none, and without where it
# does). Each must turn into the PEM that the installed version extracts.
signature_forms() {
    mkdir -p "$work/forms"
    osslsigncode extract-signature -pem -in "$2" -out "$work/forms/$1.expected" >/dev/null
    for version in installed 2.5; do
        run=osslsigncode
        [ "$version" = installed ] || run=$work/with-2.5/osslsigncode
        form=$work/forms/$1-$version
        "$run" extract-signature -pem -in "$2" -out "$form.pem" >/dev/null
        "$run" extract-signature -in "$2" -out "$form.der" >/dev/null
        { printf 'The signature of mastervol %s:\n\n' "$version"; cat "$form.pem"; printf '\n-- \nthe maintainers\n'; } \
            >"$form.pem-in-text"
        if [ "$(od -An -tx1 -j4 -N4 "$form.der" | tr -d ' \n')" = 00020200 ]; then
            tail -c +9 "$form.der" >"$form.der-other"
        else
            # dwLength, wRevision 2.0, wCertificateType PKCS_SIGNED_DATA, little-endian.
            /usr/bin/python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read()
sys.stdout.buffer.write(struct.pack("<IHH", len(d) + 8, 0x200, 2) + d)' "$form.der" >"$form.der-other"
        fi
        # As a Windows editor saves it: every line ends in CR LF.
        sed 's/$/\r/' "$form.pem-in-text" >"$form.pem-crlf"
        for kind in pem pem-in-text pem-crlf der der-other; do
            "$source/scripts/signature-pem" "$form.$kind" "$form.$kind.normal" \
                || fail "$1: the $kind form by osslsigncode $version is refused"
            cmp -s "$form.$kind.normal" "$work/forms/$1.expected" \
                || fail "$1: the $kind form by osslsigncode $version gives another PEM"
        done
    done
    # Both versions wrote one of the DER forms each; the headed one is what 2.5 writes.
    [ "$(od -An -tx1 -j4 -N4 "$work/forms/$1-2.5.der" | tr -d ' \n')" = 00020200 ] \
        || fail "osslsigncode 2.5 wrote no WIN_CERTIFICATE header: the headed form is not covered"
    echo "ok: $1: five forms of its signature by two osslsigncode versions, one PEM"
}

release signed-a "" --authenticode "$keys/signer.p12" --password-file "$keys/password" --openpgp-key "$key"
check_signed signed-a
for name in mastervol mastervolw; do
    /usr/bin/python3 "$source/tests/windows/emulator/emulated_program_test.py" "$work/signed-a-$name.exe" >"$work/emulated.txt" 2>&1 \
        || fail "the signed $name.exe fails in the emulator: $(tail -n 30 "$work/emulated.txt")"
done
signature_forms signed-a "$work/signed-a.exe"
# The twin's signature first: each signature goes to the program that it signs.
release rebuilt-a "$work/with-2.5-expired" --attach "$work/signed-a/dist/$(signature_of signed-a mastervolw)" \
    --attach "$work/forms/signed-a-2.5.der" --ca-file "$keys/authority.pem"
same_release signed-a rebuilt-a

# A signature that does not verify on the build's program leaves dist/ as it was: here a PKCS#7 of the
# right signer over other content, in a clone whose dist/ holds someone's files.
openssl smime -sign -in "$source/LICENSE" -signer "$keys/signer.pem" -inkey "$keys/signer.key" -outform PEM \
    -out "$work/other.sig" 2>/dev/null
git clone -q "$source" "$work/unverified"
mkdir "$work/unverified/dist"
echo "someone's notes" >"$work/unverified/dist/notes.txt"
cp "$work/other.sig" "$work/unverified/dist/mastervol.exe.sig"
cp "$work/other.sig" "$work/unverified/dist/mastervolw.exe.sig"
before=$(cd "$work/unverified/dist" && sha256sum -- *)
if (cd "$work/unverified" && scripts/release --snapshot --attach dist/mastervol.exe.sig --attach dist/mastervolw.exe.sig \
    --ca-file "$keys/authority.pem") \
    >"$work/unverified.txt" 2>&1; then
    fail "a signature that does not verify was attached"
fi
grep -q "no signature given verifies" "$work/unverified.txt" || fail "the refusal says: $(tail -n 5 "$work/unverified.txt")"
[ "$(cd "$work/unverified/dist" && sha256sum -- *)" = "$before" ] || fail "a failed --attach changed dist/"
echo "ok: a signature that does not verify leaves dist/ as it was"

release signed-b "$work/with-2.5" --authenticode "$keys/signer.p12" --password-file "$keys/password" \
    --timestamp "$tsa_url" --openpgp-key "$key"
check_signed signed-b
signature_forms signed-b "$work/signed-b.exe"
cp "$work/forms/signed-b-installed.pem-in-text" "$work/signed-b/dist/signature-in-text.txt"
grep -q "Timestamp Server Signature verification: ok" "$work/signed-b-verify.txt" \
    || fail "the time stamp does not verify: $(cat "$work/signed-b-verify.txt")"
cp -a "$work/signed-b/dist" "$work/signed-b-published"
mkdir "$work/rebuilt-b"
release signed-b "" --attach "dist/signature-in-text.txt" --attach "dist/$(signature_of signed-b mastervolw)" \
    --ca-file "$keys/authority.pem"
mv "$work/signed-b/dist" "$work/rebuilt-b/dist"
mv "$work/signed-b-published" "$work/signed-b/dist"
same_release signed-b rebuilt-b
echo "PASS: signed with throwaway keys by osslsigncode $(osslsigncode --version 2>&1 | sed -n '1s/osslsigncode //p' | cut -d, -f1) and 2.5, time-stamped; rebuilt by the other, past the certificate's end and from dist/, to the same bytes"
