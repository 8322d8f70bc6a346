#!/usr/bin/env bash
# Runs scripts/check-layers against small trees built per case and checks its exit code and exact
# findings. Usage: check-layers-test.sh [CHECKER] (default: scripts/check-layers of this repository).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
checker=${1:-$repo/scripts/check-layers}
# Absolute, since one case runs it from another directory.
checker=$(cd "$(dirname "$checker")" && pwd)/$(basename "$checker")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
tree=

# Each case starts from an empty tree so no case sees another's files.
new_tree() {
  tree=$(mktemp -d "$work/tree.XXXXXX")
  mkdir -p "$tree/Sources"
}

# table ROW...: writes Sources/Layers.txt, one row per argument.
table() { printf '%s\n' "$@" >"$tree/Sources/Layers.txt"; }

# The layout most cases use: two areas on Platform, side by side, and Server above Core.
standard_table() {
  table '# area     directory       may use' \
    'Platform   Platform' \
    'Simulated  SimulatedLogic  Platform' \
    'Core       Corvane/Core    Platform' \
    'Server     Corvane/Server  Core Platform'
}

# put PATH LINE...: writes Sources/PATH, one line per argument, so line numbers are explicit.
put() {
  local file=$tree/Sources/$1
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}

run() {
  rc=0
  "$checker" --root "$tree" >"$work/out" 2>"$work/err" || rc=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

# expect NAME RC STDOUT [STDERR-PART]: the exit code and all of stdout must match exactly.
expect() {
  local name=$1 want_rc=$2 want_out=$3 want_err=${4-}
  if [[ $rc == "$want_rc" && $out == "$want_out" && $err == *"$want_err"* ]]; then
    passed=$((passed + 1))
    echo "ok    $name"
  else
    failed=$((failed + 1))
    echo "FAIL  $name"
    echo "  exit $rc, wanted $want_rc"
    echo "  stdout: $out" | sed '2,$s/^/          /'
    echo "  wanted: $want_out" | sed '2,$s/^/          /'
    echo "  stderr: $err"
    [[ -z $want_err ]] || echo "  stderr should contain: $want_err"
  fi
}

case_clean_tree_passes() {
  new_tree
  standard_table
  put Platform/AX/AXValue.h '#pragma once'
  put Corvane/Core/Log.hpp '#pragma once' '#include <vector>' '#include "Platform/AX/AXValue.h"'
  put Corvane/Server/Server.inc '#include "Corvane/Core/Log.hpp"'
  put Corvane/Server/Server.cc '#include "Corvane/Server/Server.inc"' '  #  include "Platform/AX/AXValue.h"'
  # Not a source file, so its include is not read.
  put Platform/README.md '#include "Corvane/Server/Server.inc"'
  run
  expect "clean tree passes (angle includes and non-sources ignored)" 0 \
    "check-layers: 4 files, 4 includes, no upward include"
}

case_upward_include_fails() {
  new_tree
  standard_table
  put Corvane/Server/Server.hpp '#pragma once'
  put SimulatedLogic/Scene.hpp '#pragma once'
  put Corvane/Core/Log.cpp '// Log' '' '#include "Corvane/Server/Server.hpp"'
  put Platform/Host.cpp '#include "SimulatedLogic/Scene.hpp"'
  run
  expect "upward includes fail, each named with file and line" 1 \
    "Sources/Corvane/Core/Log.cpp:3: Core may not include Corvane/Server/Server.hpp (area Server)
Sources/Platform/Host.cpp:1: Platform may not include SimulatedLogic/Scene.hpp (area Simulated)"
}

case_sideways_include_fails() {
  new_tree
  standard_table
  put Corvane/Core/Log.hpp '#pragma once'
  put SimulatedLogic/Scene.cpp '#include "Platform/Host.hpp"' '#include "Corvane/Core/Log.hpp"'
  put Platform/Host.hpp '#pragma once'
  run
  expect "sideways include between unrelated areas fails" 1 \
    "Sources/SimulatedLogic/Scene.cpp:2: Simulated may not include Corvane/Core/Log.hpp (area Core)"
}

case_relative_include_within_area_passes() {
  new_tree
  standard_table
  put Corvane/Server/Server.hpp '#pragma once'
  put Corvane/Server/MCP/Protocol.hpp '#pragma once'
  put Corvane/Server/MCP/Handler.cpp '#include "Protocol.hpp"' '#include "../Server.hpp"'
  put Corvane/Server/Server.cpp '#include "MCP/Protocol.hpp"'
  run
  expect "relative includes within one area pass" 0 \
    "check-layers: 4 files, 3 includes, no upward include"
}

case_relative_include_across_areas_fails() {
  new_tree
  standard_table
  put Corvane/Server/Server.hpp '#pragma once'
  put Corvane/Core/Log.cpp '#pragma once' '#include "../Server/Server.hpp"'
  run
  expect "relative include into a higher area fails, named by its resolved path" 1 \
    "Sources/Corvane/Core/Log.cpp:2: Core may not include Corvane/Server/Server.hpp (area Server)"
}

case_unresolved_include_fails() {
  new_tree
  standard_table
  put Corvane/Core/Log.cpp '#include "Missing.hpp"'
  run
  expect "unresolved relative include fails" 1 \
    'Sources/Corvane/Core/Log.cpp:1: unresolved include "Missing.hpp"'
}

case_file_in_no_area_fails() {
  new_tree
  standard_table
  put Corvane/Core/Log.hpp '#pragma once'
  put Corvane/Stray.cpp '#include "Corvane/Core/Log.hpp"'
  run
  expect "file outside every area fails" 1 \
    "Sources/Corvane/Stray.cpp: belongs to no area in Sources/Layers.txt"
}

case_prefix_is_whole_components() {
  new_tree
  # Corvane/CoreX is not Core's: it falls to Shell, whose directory is a shorter prefix of Core's.
  table 'Core   Corvane/Core' \
    'Shell  Corvane  Core'
  put Corvane/Core/Log.hpp '#pragma once'
  put Corvane/CoreX/Ext.hpp '#include "Corvane/Core/Log.hpp"'
  put Corvane/Core/Log.cpp '#include "Corvane/Core/Log.hpp"' '#include "Corvane/CoreX/Ext.hpp"'
  run
  expect "Corvane/Core is not a prefix of Corvane/CoreX; longest directory wins" 1 \
    "Sources/Corvane/Core/Log.cpp:2: Core may not include Corvane/CoreX/Ext.hpp (area Shell)"
}

case_undefined_area_in_table() {
  new_tree
  table 'Core    Corvane/Core' \
    'Server  Corvane/Server  Core Engine'
  run
  expect "table using an undefined area exits 2" 2 "" \
    "Sources/Layers.txt:2: Server may use Engine, which is not an area defined on an earlier line"
}

case_cycle_in_table() {
  new_tree
  table 'Core    Corvane/Core    Server' \
    'Server  Corvane/Server  Core'
  run
  expect "table using an area defined later (a cycle) exits 2" 2 "" \
    "Sources/Layers.txt:1: Core may use Server, which is not an area defined on an earlier line"
}

case_duplicate_area_in_table() {
  new_tree
  table 'Core  Corvane/Core' \
    'Core  Corvane/Core2'
  run
  expect "duplicate area exits 2" 2 "" \
    "Sources/Layers.txt:2: area Core is defined twice (first on line 1)"
}

case_repository_table() {
  new_tree
  cp "$repo/Sources/Layers.txt" "$tree/Sources/Layers.txt"
  put Platform/MIDI/MIDI.hpp '#pragma once'
  put SimulatedLogic/Scene.hpp '#include "Platform/MIDI/MIDI.hpp"'
  put Corvane/Server/Log.hpp '#pragma once'
  put Corvane/Channels/Router.cpp '#include "Platform/MIDI/MIDI.hpp"' '#include "Corvane/Server/Log.hpp"'
  put Programs/Corvane/main.cpp '#include "Corvane/Server/Log.hpp"' '#include "SimulatedLogic/Scene.hpp"'
  run
  expect "repository table: Channels may not reach Server, Programs may reach all" 1 \
    "Sources/Corvane/Channels/Router.cpp:2: Channels may not include Corvane/Server/Log.hpp (area Server)"
}

# helpers/ keeps to helpers/Layers.txt: its rooms, no reach into Sources/ or another helper.
case_helpers_keep_their_rooms() {
  new_tree
  standard_table
  put Corvane/Core/Log.hpp '#pragma once'
  mkdir -p "$tree/helpers"
  printf '%s\n' 'Guard    plugin/guard' 'Probe    plugin/probe  Guard' 'Account  account' \
    >"$tree/helpers/Layers.txt"
  local h=$tree/helpers
  mkdir -p "$h/plugin/guard" "$h/plugin/probe" "$h/account"
  printf '%s\n' '#pragma once' >"$h/plugin/guard/Guard.hpp"
  printf '%s\n' '#pragma once' >"$h/account/Json.hpp"
  printf '%s\n' '#include "plugin/guard/Guard.hpp"' '#include "Corvane/Core/Log.hpp"' \
    '#include "../../../Sources/Corvane/Core/Log.hpp"' '#include "account/Json.hpp"' \
    >"$h/plugin/probe/main.cpp"
  printf '%s\n' '#include "plugin/probe/main.cpp"' >"$h/plugin/guard/Guard.cpp"
  # A helper may write its includes from its own folder too; that reaches no other helper either.
  mkdir -p "$h/account/tests"
  printf '%s\n' '#include "Json.hpp"' '#include "plugin/guard/Guard.hpp"' >"$h/account/tests/T.cpp"
  run
  expect "helpers: a room reaches only its rows, never Sources/ or another helper" 1 \
    "check-layers: 1 files, 0 includes, no upward include
helpers/account/tests/T.cpp:2: Account may not include plugin/guard/Guard.hpp (area Guard)
helpers/plugin/guard/Guard.cpp:1: Guard may not include plugin/probe/main.cpp (area Probe)
helpers/plugin/probe/main.cpp:2: unresolved include \"Corvane/Core/Log.hpp\"
helpers/plugin/probe/main.cpp:3: unresolved include \"../../../Sources/Corvane/Core/Log.hpp\"
helpers/plugin/probe/main.cpp:4: Probe may not include account/Json.hpp (area Account)"
}

# The real tree keeps its layers; run from / so the default root is found from any directory.
case_repository_itself() {
  local name="repository itself, default root, run from /"
  rc=0
  (cd / && "$checker") >"$work/out" 2>"$work/err" || rc=$?
  if ((rc == 0)) && grep -qxE 'check-layers: [0-9]+ files, [0-9]+ includes, no upward include' "$work/out"; then
    passed=$((passed + 1))
    echo "ok    $name"
  else
    failed=$((failed + 1))
    echo "FAIL  $name: exit $rc"
    head -5 "$work/out" "$work/err"
  fi
}

for test in \
  case_clean_tree_passes \
  case_upward_include_fails \
  case_sideways_include_fails \
  case_relative_include_within_area_passes \
  case_relative_include_across_areas_fails \
  case_unresolved_include_fails \
  case_file_in_no_area_fails \
  case_prefix_is_whole_components \
  case_undefined_area_in_table \
  case_cycle_in_table \
  case_duplicate_area_in_table \
  case_repository_table \
  case_helpers_keep_their_rooms \
  case_repository_itself; do
  "$test"
done
echo "$passed passed, $failed failed"
((failed == 0))
