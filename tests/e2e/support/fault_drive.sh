#!/bin/sh
# The fault matrix's full drive: a 4 MiB tmpfs shown to Wine as drive Q:,
# mounted before the test and removed after it. Mounting needs the right to
# (root here and in CI); without it the drive stays absent and the cells
# that need it skip with that reason.
#   fault_drive.sh mount|unmount FOLDER
set -u
action=$1
folder=$2
link="${WINEPREFIX:-$HOME/.wine}/dosdevices/q:"

mounted() { grep -qs " $folder tmpfs " /proc/mounts; }

case $action in
  mount)
    mounted && umount "$folder"
    if [ -e "$link" ] && [ "$(readlink "$link")" != "$folder" ]; then
      echo "drive Q: is taken in the Wine prefix; the full-drive cells will skip"
      exit 0
    fi
    mkdir -p "$folder"
    if mount -t tmpfs -o size=4m,mode=0755 quor-fault-drive "$folder" 2>/dev/null; then
      ln -sfn "$folder" "$link"
      echo "drive Q: is a 4 MiB tmpfs at $folder"
    else
      echo "cannot mount a tmpfs here; the full-drive cells will skip"
    fi
    ;;
  unmount)
    if [ -L "$link" ] && [ "$(readlink "$link")" = "$folder" ]; then rm -f "$link"; fi
    if mounted; then umount "$folder" 2>/dev/null || umount -l "$folder"; fi
    ;;
esac
exit 0
