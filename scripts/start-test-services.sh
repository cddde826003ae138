#!/usr/bin/env bash
# Starts what the printing tests need: the CUPS scheduler and a "PDF" queue that
# writes every job as a PDF into /var/spool/cups-pdf/<user>. Idempotent; needs root.
set -euo pipefail

queue="PDF"
conf=/etc/cups/cups-pdf.conf
out_line='Out /var/spool/cups-pdf/${USER}'

if [[ $(id -u) -ne 0 ]]; then
  echo "start-test-services: not root, leaving CUPS as it is" >&2
  exit 0
fi
if ! command -v cupsd >/dev/null || [[ ! -x /usr/lib/cups/backend/cups-pdf ]]; then
  echo "start-test-services: cups or cups-pdf is not installed" >&2
  exit 1
fi

# A known output folder, so tests can find what the queue printed.
if [[ -f "$conf" ]] && ! grep -qxF "$out_line" "$conf"; then
  sed -i -E 's|^#?Out .*$|'"$out_line"'|' "$conf"
  grep -qxF "$out_line" "$conf" || echo "$out_line" >>"$conf"
fi
mkdir -p /var/spool/cups-pdf

scheduler_up() { lpstat -r 2>/dev/null | grep -q "is running"; }
if ! scheduler_up; then
  mkdir -p /run/cups
  cupsd </dev/null
  for _ in $(seq 1 50); do
    scheduler_up && break
    sleep 0.2
  done
  scheduler_up || { echo "start-test-services: cupsd did not start" >&2; exit 1; }
fi

if ! lpstat -v "$queue" >/dev/null 2>&1; then
  ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  lpadmin -p "$queue" -E -v cups-pdf:/ -P "$ppd" </dev/null
fi
cupsenable "$queue" </dev/null
cupsaccept "$queue" </dev/null
# Printing without a chosen printer needs a default destination.
if ! lpstat -d 2>/dev/null | grep -q "system default destination:"; then
  lpadmin -d "$queue" </dev/null
fi
echo "start-test-services: CUPS running with queue $queue"
