#!/usr/bin/env bash
# Captures the LIST replies of the real servers over one small tree, so that the listing
# parser's tests read what the servers really send. Run as root (vsftpd needs it):
#   tests/support/ftp/capture-listings.sh tests/publish/data
set -euo pipefail
out=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# The raw bytes of the LIST reply, line ends included.
list_raw() { # port user folder output
  /usr/bin/python3 - "$@" <<'PY'
import ftplib, sys
port, user, folder, output = sys.argv[1:]
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", int(port))
ftp.login(user, "secret")
chunks = []
ftp.retrbinary("LIST " + folder if folder else "LIST", chunks.append)
ftp.quit()
open(output, "wb").write(b"".join(chunks))
PY
}

make_tree() {
  local dir=$1
  mkdir -p "$dir/folder" "$dir/empty"
  head -c 5000 /dev/zero > "$dir/a b.jpg"
  printf 'abc' > "$dir/-lead.txt"
  printf '0123456789ab' > "$dir/Ünïcode ü.txt"
  printf 'x' > "$dir/x  y.txt"
  printf 'o' > "$dir/old.jpg"
  touch -d '2020-03-01 12:00:00' "$dir/old.jpg"
  ln -s "a b.jpg" "$dir/l"
}

# pyftpdlib
mkdir -p "$work/py"
make_tree "$work/py"
/usr/bin/python3 "$here/pyftpd_server.py" --root "$work/py" > "$work/py.port" &
for _ in $(seq 50); do grep -q PORT "$work/py.port" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/PORT/ {print $2}' "$work/py.port")
list_raw "$port" orvo "" "$out/listing-pyftpdlib.txt"

# vsftpd, anonymous, the tree under pub/
chmod 755 "$work"
mkdir -p "$work/vs/root/pub" "$work/vs/empty"
make_tree "$work/vs/root/pub"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/vs/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
local_enable=NO
anon_root=$work/vs/root
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$work/vs/empty
CONF
/usr/sbin/vsftpd "$work/vs/vsftpd.conf" &
sleep 0.5
list_raw "$port" anonymous pub "$out/listing-vsftpd.txt"
