#!/bin/sh
# Writes an initramfs (a cpio archive) for booting the given kernel in qemu
# with the programs on its console:
#   make_initramfs.sh <archive> <kernel version> <init script> <file>...
# It holds busybox, the DRM modules of qemu's standard VGA (bochs) and of
# virtio-gpu with what they depend on (those not built into the kernel),
# and the files (the programs and their run-time files, in /screenplots)
# with the shared libraries each needs.
set -eu
archive=$1 version=$2 init=$3
shift 3
root=$(mktemp -d)
chmod 755 "$root"
trap 'rm -rf "$root"' EXIT
modules=/lib/modules/$version

mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/screenplots" "$root$modules"
mkdir -m 1777 "$root/tmp"
cp /bin/busybox "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
cp "$init" "$root/init"
chmod 755 "$root/init"

# Each module with what modules.dep says it needs, and so on down. The
# kernel's package may compress them (.ko.xz, .ko.zst or .ko.gz): they are
# stored unpacked, so that busybox's modprobe needs no decompressor.
unpacked() {
    case $1 in
        *.ko.xz) xz -dc "$1" ;;
        *.ko.zst) zstd -dcq "$1" ;;
        *.ko.gz) gzip -dc "$1" ;;
        *.ko) cat "$1" ;;
        *) echo "a module of no known kind: $1" >&2; return 1 ;;
    esac
}
copy_module() {
    # One built into the kernel (virtio_pci in Debian 13's) is there already.
    if grep -qE "^kernel/([^:]*/)?$1\.ko$" "$modules/modules.builtin" 2>/dev/null; then return 0; fi
    line=$(grep -E "^kernel/([^:]*/)?$1\.ko(\.xz|\.zst|\.gz)?:" "$modules/modules.dep" || true)
    [ -n "$line" ] || { echo "no module $1 in $modules" >&2; exit 1; }
    dependencies=${line#*:}
    for file in ${line%%:*} $dependencies; do
        target=$root$modules/${file%.ko*}.ko
        mkdir -p "$(dirname "$target")"
        unpacked "$modules/$file" >"$target"
    done
    for file in $dependencies; do copy_module "$(basename "${file%.ko*}")"; done
}
for module in bochs virtio-gpu virtio_pci; do copy_module "$module"; done
sed -E 's/\.ko\.(xz|zst|gz)/.ko/g' "$modules/modules.dep" >"$root$modules/modules.dep"
# So that modprobe takes a built-in module for loaded.
[ ! -f "$modules/modules.builtin" ] || cp "$modules/modules.builtin" "$root$modules/"

for file in "$@"; do
    cp "$file" "$root/screenplots/"
    # The libraries at the paths the loader looks for them, the loader too.
    ldd "$file" 2>/dev/null | grep -o '/[^ ]*' | while read -r library; do
        mkdir -p "$root$(dirname "$library")"
        cp -L "$library" "$root$library"
    done
done

(cd "$root" && find . | cpio -o -H newc --quiet) > "$archive"
