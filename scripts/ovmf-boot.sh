# Sourced by the scripts that boot OVMF under qemu (scripts/firmware-test, scripts/q35-tables).
#   ovmf_find                      sets OVMF_CODE and OVMF_VARS, or fails naming what is missing
#   ovmf_boot OUT SMP TIMEOUT FILE...
#       one boot of q35 with TCG, SMP processors and 512 MiB, from a FAT disk holding
#       OUT/startup.nsh and the FILEs (a FILE given as PATH=NAME is copied as NAME); the console
#       goes to OUT/serial.log, the firmware's debug port 0x402 to OUT/debug.log. qemu runs until
#       the guest powers off or resets, a CPU exception is dumped or TIMEOUT seconds pass, and
#       is then ended by its own pid. OUT/outcome gets "exited|exception|timeout SECONDS".
#   ovmf_kernel_boot OUT SMP TIMEOUT CODE VARS KERNEL INITRD APPEND
#       the same, from the flash images CODE and VARS (copied to OUT/vars.fd, which the boot
#       writes) with no disk: OVMF's boot manager starts KERNEL itself (qemu's direct kernel boot,
#       -kernel, -initrd and -append), as a machine starts its operating system.
ovmf_find() {
  OVMF_CODE=""
  local name
  for name in OVMF_CODE_4M.fd OVMF_CODE.fd; do
    [ -f "/usr/share/OVMF/$name" ] && OVMF_CODE=/usr/share/OVMF/$name && break
  done
  OVMF_VARS=${OVMF_CODE/CODE/VARS}
  export PATH=$PATH:/usr/sbin:/sbin # mkfs.vfat
  if [ -z "$OVMF_CODE" ] || [ ! -f "$OVMF_VARS" ] || ! command -v qemu-system-x86_64 >/dev/null ||
    ! command -v mcopy >/dev/null || ! command -v mkfs.vfat >/dev/null; then
    echo "needs OVMF, qemu-system-x86_64, mtools and dosfstools; run scripts/setup as root" >&2
    return 1
  fi
}

ovmf_boot() {
  local out=$1 smp=$2 timeout_s=$3
  shift 3
  mkdir -p "$out"
  cp "$OVMF_VARS" "$out/vars.fd"
  rm -f "$out/disk.img"
  # 64 MiB: room for a kernel and its initramfs beside the test's files.
  mkfs.vfat -C "$out/disk.img" 65536 >/dev/null && mcopy -i "$out/disk.img" "$out/startup.nsh" ::/ ||
    return 1
  local file
  for file in "$@"; do
    case "$file" in
    *=*) mcopy -i "$out/disk.img" "${file%%=*}" "::/${file#*=}" || return 1 ;;
    *) mcopy -i "$out/disk.img" "$file" ::/ || return 1 ;;
    esac
  done
  ovmf_run "$out" "$timeout_s" -smp "$smp" -drive if=pflash,format=raw,readonly=on,file="$OVMF_CODE" \
    -drive if=pflash,format=raw,file="$out/vars.fd" -drive format=raw,file="$out/disk.img",if=virtio
}

ovmf_kernel_boot() {
  local out=$1 smp=$2 timeout_s=$3 code=$4 vars=$5 kernel=$6 initrd=$7 append=$8
  mkdir -p "$out"
  cp "$vars" "$out/vars.fd"
  ovmf_run "$out" "$timeout_s" -smp "$smp" -drive if=pflash,format=raw,readonly=on,file="$code" \
    -drive if=pflash,format=raw,file="$out/vars.fd" -kernel "$kernel" -initrd "$initrd" \
    -append "$append"
}

# ovmf_run OUT TIMEOUT QEMU-ARGUMENT...: q35 under TCG with 512 MiB, the console and the debug
# port logged, watched until it ends.
ovmf_run() {
  local out=$1 timeout_s=$2
  shift 2
  : >"$out/serial.log"
  : >"$out/debug.log"
  qemu-system-x86_64 -machine q35 -accel tcg -m 512 -nodefaults -display none -no-reboot "$@" \
    -serial file:"$out/serial.log" -debugcon file:"$out/debug.log" -global isa-debugcon.iobase=0x402 \
    >"$out/qemu.log" 2>&1 &
  local pid=$! start=$SECONDS outcome=timeout
  while kill -0 "$pid" 2>/dev/null; do
    if grep -aq '!!!! X64 Exception' "$out/serial.log" "$out/debug.log"; then
      outcome=exception
      break
    fi
    if [ $((SECONDS - start)) -ge "$timeout_s" ]; then
      break
    fi
    sleep 0.2
  done
  if kill -0 "$pid" 2>/dev/null; then
    sleep 0.5 # let the rest of an exception dump reach the log
    kill "$pid" 2>/dev/null
  else
    outcome=exited
  fi
  wait "$pid" 2>/dev/null
  echo "$outcome $((SECONDS - start))" >"$out/outcome"
}
