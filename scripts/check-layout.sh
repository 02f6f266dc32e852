#!/usr/bin/env bash
# Checks that the folders depend one way only, as README's contributor section draws them:
#   app -> gui, profile, selection, shell -> platform
# with shell on gui (the client's start is owned by the main window) and profile and selection
# in standard C++. Names every include that points the wrong way, and fails on the first run
# that finds one.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each folder may include of ours, besides itself.
declare -A allowed=(
  [app]="gui profile selection shell platform"
  [shell]="gui platform"
  [gui]="platform"
  [profile]="platform"
  [selection]=""
  [platform]=""
)

status=0
for folder in "${!allowed[@]}"; do
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$folder" ] && continue
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *)
        echo "layout: $file:$line: $folder/ may not include $target/: $text" >&2
        status=1
        ;;
    esac
  done < <(git grep -nE '#include "[a-z_]+/' -- "$folder/" || true)
done

# The core is standard C++ on every build.
if git grep -nE '#include <windows\.h>' -- profile/ selection/; then
  echo "layout: profile/ and selection/ are standard C++ and include no Windows header" >&2
  status=1
fi

[ $status -eq 0 ] && echo "layout: every include points one way"
exit $status
