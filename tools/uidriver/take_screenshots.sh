#!/usr/bin/env bash
# Photographs the agreement dialog (English and simplified Chinese, from the
# setup table built from resources/setup) and the box a reinstall shows, for
# docs/. It installs the demo payload for the box and removes it afterwards.
#
#   tools/uidriver/take_screenshots.sh WINDOWS_BUILD_DIR SETUP_TABLE [OUT_DIR]
#
# Needs DISPLAY (an Xvfb screen) and WINEPREFIX. Without a window manager
# Wine must draw the caption itself, so the prefix is set to unmanaged windows.
set -euo pipefail
build=$(cd "$1" && pwd)
table=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
out=${3:-$(cd "$(dirname "$0")/../.." && pwd)/docs}
mkdir -p "$out"
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
# Chinese texts in the dialog fonts, as font linking gives them on Windows
# (fonts-wqy-microhei).
link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif"; do
  wine reg add "$link" /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f \
    >/dev/null 2>&1
done
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /d "WenQuanYi Micro Hei" /f \
  >/dev/null 2>&1
wineserver -w  # settings are read when processes start
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shot CAPTION OUT.png -- COMMAND...: runs the command, crops the window.
shot() {
  local caption=$1 file=$2
  shift 3
  "$@" >/dev/null 2>&1 &
  local shown=$!
  sleep 1
  local listing
  listing=$(wine "$build/uidriver.exe" --timeout 20000 "$caption" list)
  sleep 1  # let the rich edit finish painting
  import -window root "$scratch/root.png"
  local frame
  frame=$(sed -n 's/^window .* frame=\([-0-9]*\) \([-0-9]*\) \([0-9]*\) \([0-9]*\) .*/\3x\4+\1+\2/p' <<<"$listing")
  convert "$scratch/root.png" -crop "$frame" +repage "$out/$file"
  wine "$build/uidriver.exe" "$caption" escape gone >/dev/null || true
  wait "$shown" || true
  echo "$out/$file ($frame)"
}

wtable=$(winepath -w "$table")
shot "Quorvella End User License Agreement" agreement-dialog-en.png -- \
  wine "$build/dialog_helper.exe" agreement "$wtable" en
shot "Quorvella 最终用户许可协议" agreement-dialog-zhs.png -- \
  wine "$build/dialog_helper.exe" agreement "$wtable" zhs
# The box a real reinstall shows: the installer run over an installation.
wine "$build/quorsetup.exe" -silent -eulaaccepted:1004130.en -installonly >/dev/null 2>&1 || true
shot "Quorvella Streaming Services" message-box-reinstall.png -- \
  wine "$build/quorsetup.exe"
wine "$build/quorsetup.exe" -silent -uninstall >/dev/null 2>&1 || true
