#!/usr/bin/env bash
# The layers of src/, as one check: every include between folders points down
# the order the README's layout section gives, and nothing in the portable core
# includes a GTK, GLib, X or Windows header. Each include that breaks it is shown.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$ORBILUX_ROOT/src" || { report layers 0 1; exit 1; }

# What each folder may include besides itself (a platform folder such as
# wallpaper/linux may also include its parent).
declare -A may=(
  [util]=""
  [platform]="util"
  [platform/linux]="util"
  [platform/windows]="util"
  [jpeg]="util"
  [image]="util jpeg"
  [hubble]="util platform"
  [cache]="util platform jpeg image hubble"
  [wallpaper]="util"
  [wallpaper/linux]="util platform platform/linux image"
  [wallpaper/windows]="util platform platform/windows"
  [config]="util"
  [updater]="util platform config"
  [updater/windows]="util platform platform/windows config"
  [store]="util platform jpeg image hubble cache wallpaper config"
  [rotation]="util platform jpeg image hubble cache wallpaper config store"
  [shell]="util platform platform/linux config"
  [app]="util platform platform/linux jpeg image hubble cache wallpaper config updater store rotation shell"
  [.]="app"
)
# Folders whose files must build without any desktop or Windows header.
portable="util platform jpeg image hubble cache wallpaper config updater store rotation app"

folder_of() {  # src-relative path -> its folder name in the table
  local d; d=$(dirname "$1")
  case "$d" in
    */linux | */windows) echo "$d" ;;
    */linux/* | */windows/*) echo "${d%%/*}/$(cut -d/ -f2 <<<"$d")" ;;
    *) echo "${d%%/*}" ;;
  esac
}

bad=0
while IFS= read -r file; do
  own=$(folder_of "$file")
  if [[ -z "${may[$own]+set}" ]]; then
    echo "layers: $file: the folder $own has no place in the order"; bad=$((bad + 1)); continue
  fi
  allowed=" $own ${may[$own]} ${own%%/*} "
  while IFS=: read -r line inc; do
    target=$(folder_of "$inc")
    [[ -d "$target" && "$target" != . ]] || continue
    [[ "$allowed" == *" $target "* ]] && continue
    echo "layers: $file:$line includes $inc: $own may not include $target"; bad=$((bad + 1))
  done < <(grep -n '^#include "' "$file" | sed -E 's/^([0-9]+):#include "([^"]+)".*/\1:\2/')
  if [[ " $portable " == *" $own "* ]]; then
    while IFS= read -r hit; do
      echo "layers: $file:$hit: a desktop or Windows header in the portable core"; bad=$((bad + 1))
    done < <(grep -nE '^#include <(gtk|gdk|glib|gio|webkit|libayatana|X11/|xcb/|windows\.h|shlobj|shobjidl|objbase)' "$file" | cut -d: -f1,2)
  fi
done < <(git ls-files -- '*.h' '*.cpp')
echo "layers: $bad includes out of order"
if [[ $bad -eq 0 ]]; then report layers 1 0; else report layers 0 1; exit 1; fi
