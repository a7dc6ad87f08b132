#!/usr/bin/env bash
# The layers of src/, as one check: every include between folders points down
# the order the README's layout section gives, and nothing in the portable core
# includes a GTK, GLib, X or Windows header. Each include that breaks it is shown.
set -uo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$ORBILUX_ROOT/src" || { report layers 0 1; exit 1; }

# The layers directly under each folder, the same table as the README's layout
# section and as the link lines of the folders' CMakeLists.txt (each folder's
# library links these). A folder may include these and, through them, everything
# under them; a platform folder such as wallpaper/linux names its parent too.
declare -A under=(
  [util]=""
  [platform]="util"
  [platform/linux]="platform"
  [platform/windows]="platform"
  [jpeg]="util"
  [image]="util"
  [wallpaper]="util"
  [wallpaper/linux]="wallpaper image platform/linux"
  [wallpaper/windows]="wallpaper platform/windows"
  [hubble]="platform"
  [cache]="platform jpeg image"
  [store]="hubble cache wallpaper"
  [rotation]="store"
  [config]="util"
  [updater]="platform config"
  [updater/windows]="updater platform/windows"
  [shell]="platform/linux config"
  [app]="rotation updater shell"
  [.]="app"
)
# below FOLDER: every folder under FOLDER, through the table.
below() {
  local next
  for next in ${under[$1]}; do echo "$next"; below "$next"; done | sort -u
}
declare -A may
for folder in "${!under[@]}"; do may[$folder]=$(below "$folder" | tr '\n' ' '); done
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
  allowed=" $own ${may[$own]} "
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
