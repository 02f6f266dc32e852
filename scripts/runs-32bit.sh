#!/usr/bin/env bash
# Exits 0 when this machine runs 32-bit x86 code, which Wine needs for the 32-bit release.
# Some kernels are built or booted with their ia32 emulation off ("32-bit emulation disabled"
# in the kernel log); there every 32-bit program fails with "Exec format error".
#
#   runs-32bit.sh [-v]     -v: say in one line when it does not
set -u
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
# The smallest 32-bit program: exit(7) through the i386 system call gate.
printf '.globl _start\n_start:\n movl $1, %%eax\n movl $7, %%ebx\n int $0x80\n' >"$probe_dir/p.s"
if ! as --32 "$probe_dir/p.s" -o "$probe_dir/p.o" 2>/dev/null ||
  ! ld -m elf_i386 "$probe_dir/p.o" -o "$probe_dir/p" 2>/dev/null; then
  [ "${1:-}" = -v ] && echo "runs-32bit: cannot build the 32-bit probe (binutils missing)" >&2
  exit 2
fi
"$probe_dir/p" 2>/dev/null
rc=$?
if [ $rc -ne 7 ]; then
  [ "${1:-}" = -v ] &&
    echo "runs-32bit: this machine runs no 32-bit code (the kernel's ia32 emulation is off), so Wine cannot run the 32-bit release here" >&2
  exit 1
fi
exit 0
