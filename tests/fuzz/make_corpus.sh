#!/usr/bin/env bash
# Makes the fuzzers' seed corpora in tests/fuzz/corpus/ from real files: small
# torrents by mktorrent, transmission-create and quorvane-cli, the tracker list
# installed with the program, settings files and addresses as the program
# writes and meets them. Run from anywhere: tests/fuzz/make_corpus.sh [quorvane-cli [CORPUS]]
# It replaces only the seeds it makes: the hand-made ones (http_response, the
# regression seeds of findings) stay. CORPUS defaults to tests/fuzz/corpus.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cli=${1:-$root/build/src/cli/quorvane-cli}
corpus=${2:-$here/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Made in a scratch folder and copied over at the end, so a tool that fails
# half-way leaves the corpus as it was.
out=$work/corpus
mkdir -p "$out"/{torrent,tracker_list,profile_file,url}

# Payloads: one small file, and a folder of several files with a sub-folder.
mkdir -p "$work/multi/sub"
head -c 70000 /dev/zero | tr '\0' 'a' >"$work/single.bin"
printf 'one' >"$work/multi/a.txt"
head -c 40000 /dev/zero | tr '\0' 'b' >"$work/multi/b.bin"
printf 'deep' >"$work/multi/sub/c.txt"
: >"$work/multi/empty"

t=$out/torrent
mktorrent -d -l 15 -a http://tracker.example/announce -o "$t/mktorrent-single.torrent" "$work/single.bin" >/dev/null
mktorrent -d -l 15 -p -c "a comment" -s SRC -w http://seed.example/f \
  -a http://a.example/announce -a udp://b.example:6969/announce \
  -o "$t/mktorrent-multi-private.torrent" "$work/multi" >/dev/null
transmission-create -s 16 -t http://tracker.example/announce -o "$t/transmission-single.torrent" "$work/single.bin" >/dev/null
transmission-create -s 16 -p -c "note" -t http://a.example/announce -t http://b.example/announce \
  -o "$t/transmission-multi.torrent" "$work/multi" >/dev/null
if [[ -x "$cli" ]]; then
  "$cli" create -q -y -a http://tracker.example/announce -b http://backup.example/announce \
    -c "made by quorvane" -o "$t/quorvane-multi.torrent" "$work/multi" >/dev/null
  "$cli" create -q -y -a http://tracker.example/announce -o "$t/quorvane-single.torrent" "$work/single.bin" >/dev/null
fi

cp "$root/src/trackers/data/trackers.lst" "$out/tracker_list/installed.lst"
printf '208\r\nhttp://www.example/update\r\n2\r\nAlpha\r\nhttp://alpha/announce\r\nhttp://alpha/\r\n0\r\nBeta\r\nudp://beta:1/announce\r\n\r\n1\r\n' \
  >"$out/tracker_list/two-entries.lst"
printf '999\nhttp://www.example/update\n0\n' >"$out/tracker_list/newer-release.lst"

# Settings file, then NUL-parted: section, key, value, another section and key.
p=$out/profile_file
printf '[settings]\nautosave=1\nskipthumbs=0\n\n[window]\nleft=$FF\ntop=-12\n\n[private]\ncount=1\n[private0]\nname=Mine\nannounce=http://mine/passkey/announce\n\0settings\0autosave\0000\0window\0left' \
  >"$p/settings.ini"
printf '; comment\r\n[Memory]\r\nTracker = Alpha \r\n\0memory\0tracker\0Beta\0MEMORY\0TRACKER' >"$p/crlf.ini"

# Address, then NUL and the current path.
u=$out/url
printf 'http://user:pass@tracker.example:6969/announce?info_hash=x' >"$u/full.txt"
printf '../list/trackers.lst\0/torrent/dir/page.htm' >"$u/relative.txt"
printf 'https://[::1]:443/a/b.c?x=1#f' >"$u/ipv6.txt"
printf 'mailto:someone@example' >"$u/mailto.txt"

# v2-only and hybrid torrents of the same payloads, by libtorrent (no creation date, so the
# seeds stay the same from run to run).
mkdir -p "$out/file_tree"
(cd "$work" && /usr/bin/python3 - "$out/file_tree" <<'PY'
import sys
import libtorrent as lt
for path, name in (("single.bin", "single"), ("multi", "multi")):
    for flags, fmt in ((lt.create_torrent.v2_only, "v2"), (0, "hybrid")):
        fs = lt.file_storage()
        lt.add_files(fs, path)
        ct = lt.create_torrent(fs, 16384, flags=flags)
        lt.set_piece_hashes(ct, ".")
        e = ct.generate()
        e.pop(b"creation date", None)
        open(f"{sys.argv[1]}/libtorrent-{fmt}-{name}.torrent", "wb").write(lt.bencode(e))
PY
)
# The torrent loader meets them too.
cp "$out"/file_tree/*.torrent "$out/torrent/"

mkdir -p "$corpus"
cp -R "$out"/. "$corpus"/
