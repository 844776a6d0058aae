#!/usr/bin/env bash
# Builds the per-user MSI from the mingw build: stages the client-side commands and tray
# images, signs them and the custom-action DLL, runs wixl, signs the package.
#
#   installer/build-msi.sh [--build DIR] [--out DIR] [--version X.Y.Z] [--test-sign]
#
# Signing: with KORVEL_SIGN_CERT (PEM certificate chain file) and KORVEL_SIGN_KEY (PEM
# private key file) set, those are used (release builds; KORVEL_SIGN_KEY_PASSWORD and
# KORVEL_SIGN_TIMESTAMP_URL are optional). With --test-sign, a throw-away CA and code-signing
# certificate are made under OUT/test-signing (CI); its ca.crt verifies the result. Without
# either the package is built unsigned and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/mingw
out=
version=
test_sign=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --test-sign) test_sign=1; shift ;;
    *) echo "usage: $0 [--build DIR] [--out DIR] [--version X.Y.Z] [--test-sign]" >&2; exit 2 ;;
  esac
done
out=${out:-$build/installer}
if [ -z "$version" ]; then
  version=$(sed -n 's/^project(korvel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
fi
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "build-msi: version must be X.Y.Z, got '$version'" >&2
  exit 2
fi

apps=$build/src/apps
ca_dll=$build/src/installer/korvel-install-ca.dll
commands=(korvel-logger korvel-pipeline korvel-nightly korvel-sync korvel-patterns korvel-gate
          korvel-version-check korvel-deepdive korvel-probe)
for f in "${commands[@]/#/$apps/}" "$ca_dll"; do
  f=${f%.dll}
  [ -f "$f.exe" ] || [ -f "$f.dll" ] || { echo "build-msi: missing $f(.exe/.dll); build the mingw preset first" >&2; exit 1; }
done

stage=$out/stage-$version
rm -rf "$stage"
mkdir -p "$stage/assets/tray"
for c in "${commands[@]}"; do cp "$apps/$c.exe" "$stage/"; done
cp "$root/assets/tray/owl_32.png" "$root/assets/tray/owl_black_32.png" "$stage/assets/tray/"
cp "$ca_dll" "$stage/korvel-install-ca.dll"

# --- signing
sign_args=()
cleanup_files=()
trap 'rm -f "${cleanup_files[@]}"' EXIT
if [ -n "${KORVEL_SIGN_CERT:-}" ] || [ -n "${KORVEL_SIGN_KEY:-}" ]; then
  [ -f "${KORVEL_SIGN_CERT:-}" ] && [ -f "${KORVEL_SIGN_KEY:-}" ] || {
    echo "build-msi: KORVEL_SIGN_CERT and KORVEL_SIGN_KEY must both name files" >&2; exit 1; }
  sign_args=(-certs "$KORVEL_SIGN_CERT" -key "$KORVEL_SIGN_KEY")
  if [ -n "${KORVEL_SIGN_KEY_PASSWORD:-}" ]; then
    # Through a private file: a -pass argument would show in the process list.
    passfile=$(mktemp)
    cleanup_files+=("$passfile")
    chmod 600 "$passfile"
    printf '%s' "$KORVEL_SIGN_KEY_PASSWORD" >"$passfile"
    sign_args+=(-readpass "$passfile")
  fi
  [ -n "${KORVEL_SIGN_TIMESTAMP_URL:-}" ] && sign_args+=(-ts "$KORVEL_SIGN_TIMESTAMP_URL")
  echo "build-msi: signing with the certificate in KORVEL_SIGN_CERT"
elif [ "$test_sign" = 1 ]; then
  ts=$out/test-signing
  if [ ! -f "$ts/chain.pem" ]; then
    mkdir -p "$ts"
    (
      cd "$ts"
      openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Korvel Test CA" \
        -keyout ca.key -out ca.crt \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
      openssl req -newkey rsa:2048 -nodes -subj "/CN=Korvel Test Code Signing" \
        -keyout sign.key -out sign.csr 2>/dev/null
      printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext.cnf
      openssl x509 -req -in sign.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
        -extfile ext.cnf -out sign.crt 2>/dev/null
      cat sign.crt ca.crt >chain.pem
      rm -f sign.csr ext.cnf ca.srl
    )
  fi
  sign_args=(-certs "$ts/chain.pem" -key "$ts/sign.key")
  echo "build-msi: signing with the throw-away test CA in $ts"
else
  echo "build-msi: WARNING: not signed (set KORVEL_SIGN_CERT/KORVEL_SIGN_KEY, or --test-sign)"
fi
sign() {  # sign FILE
  [ ${#sign_args[@]} -gt 0 ] || return 0
  osslsigncode sign "${sign_args[@]}" -h sha256 -n "Korvel" -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
}
for c in "${commands[@]}"; do sign "$stage/$c.exe"; done
sign "$stage/korvel-install-ca.dll"

# --- package
mkdir -p "$out"
msi=$(cd "$out" && pwd)/korvel-$version.msi
cp "$root/installer/korvel.wxs" "$stage/"
(cd "$stage" && wixl -a x64 -D Version="$version" -o "$msi" korvel.wxs)
# wixl writes SecureCustomProperties itself (and rejects a second row): add ours to it, so
# the properties also reach an elevated (managed) installation.
secure=$(msiinfo export "$msi" Property | awk -F'\t' '$1 == "SecureCustomProperties" {print $2}')
ours="CLIENT_KEY;ENROLMENT_SECRET;CLIENT_NAME;COMPANY;COMPANY_SIZE;INDUSTRY;STAFF_ROLE;ROLE_DESCRIPTION;MAIN_TASKS"
ours="$ours;TOOLS_USED;ADDITIONAL_CONTEXT;AUDIT_MODE;SUPABASE_URL;SUPABASE_ANON_KEY;VENDOR_URL"
ours="$ours;MACHINE_ID;NIGHTLY_TIME;START_LOGGER;WIPE_DATA"
msibuild "$msi" -q "UPDATE \`Property\` SET \`Value\`='${secure:+$secure;}$ours' WHERE \`Property\`='SecureCustomProperties'"
sign "$msi"
echo "build-msi: $msi"
