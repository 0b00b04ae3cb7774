# Sourced by every script that runs node, npm or npx (and by scripts/build.sh,
# whose configure step finds node for the page's build). When the system's
# Node is older than the page's locked tools accept, scripts/setup.sh puts a
# current one into tools/node; it then comes first in PATH. The system's Node
# stays as it is.
velaro_node_bin=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/node/bin
if [ -x "$velaro_node_bin/node" ]; then
  case ":$PATH:" in
    *":$velaro_node_bin:"*) ;;
    *) export PATH="$velaro_node_bin:$PATH" ;;
  esac
fi

# Whether the node in PATH is one the page's locked tools accept: vite and
# oxlint ask for ^20.19.0 || >=22.12.0, the others for less.
velaro_node_accepted() {
  local version major minor
  version=$(node --version 2>/dev/null) || return 1
  version=${version#v}
  major=${version%%.*}
  minor=${version#*.}
  minor=${minor%%.*}
  [[ $major =~ ^[0-9]+$ && $minor =~ ^[0-9]+$ ]] || return 1
  ((major == 20 && minor >= 19 || major == 22 && minor >= 12 || major > 22))
}
