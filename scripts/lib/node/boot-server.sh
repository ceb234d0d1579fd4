# shellcheck shell=bash
# The rack's boot server, inside the private network the nodes live in: dnsmasq
# answers DHCP (with the boot script for the network card's iPXE ROM) and serves that
# script by TFTP, and busybox's httpd serves the kernel and the node image, which are
# far too large for TFTP. Every node gets a boot script of its own, named after its
# MAC, holding its kernel words. Sourced, not run; the caller runs inside the
# namespace (node_private_network) and owns what is started here.
#
#   boot_server_start DIR KERNEL IMAGE [DNSMASQ_LINE...]   starts both servers
#   boot_server_add_node MAC WORD...                       a node's boot words
#   boot_server_add_verified_node MAC IMAGE                a node on the verified path
#   boot_server_lease MAC                                  the address leased to MAC
#   boot_server_stop                                       ends both servers and all they started
#   boot_server_leftovers                                  what of theirs still runs (none after a stop)
#
# Each server runs in a session and process group of its own, so that a stop reaches
# every process it forked: busybox's httpd forks a child per connection, and a child
# left in the middle of a download would hold its connection, and with it the private
# network, for many minutes. The caller must not use job control (set -m), which would
# make setsid fork away from the process we track. When boot_server_cgroup names a
# cgroup directory, both servers start in it (the boot-storm benchmark's CPU account).

# node-vm.sh, which sources this, gives the rack's addresses and names.
: "${node_host_address:?}" "${node_bridge:?}" "${node_port:?}"
boot_server_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly boot_server_http_port=8080
readonly boot_server_domain=rack.vorn
boot_server_groups=()

# boot_server_start DIR KERNEL IMAGE [DNSMASQ_LINE...]: DIR holds the servers' files,
# logs and the lease file (one directory per run: runs side by side each have their
# own). Extra lines go into dnsmasq's configuration as they are (a test's fault).
# Needs node_host_address, node_bridge and node_port (node-vm.sh).
boot_server_start() {
	boot_server_dir=$1
	local kernel=$2 image=$3
	shift 3
	rm -rf "$boot_server_dir"
	mkdir -p "$boot_server_dir/tftp/nodes" "$boot_server_dir/http" "$boot_server_dir/hosts"
	cp "$boot_server_lib/boot.ipxe" "$boot_server_dir/tftp/"
	# Hard links where the file system allows, so a boot costs no copy of the image.
	ln -f "$kernel" "$boot_server_dir/http/vmlinuz" 2>/dev/null || cp "$kernel" "$boot_server_dir/http/vmlinuz"
	ln -f "$image" "$boot_server_dir/http/node.cpio" 2>/dev/null || cp "$image" "$boot_server_dir/http/node.cpio"
	: >"$boot_server_dir/httpd.conf"
	: >"$boot_server_dir/leases"
	local extra
	extra=$(printf '%s\n' "$@")
	local network=${node_host_address%.*}
	sed -e "s|@BRIDGE@|$node_bridge|g" -e "s|@SERVER@|$node_host_address|g" -e "s|@DIR@|$boot_server_dir|g" \
		-e "s|@HTTP_PORT@|$boot_server_http_port|g" -e "s|@FIRST@|$network.100|g" -e "s|@LAST@|$network.199|g" -e "s|@DOMAIN@|$boot_server_domain|g" \
		"$boot_server_lib/dnsmasq.conf.in" | awk -v extra="$extra" '$0 == "@EXTRA@" { print extra; next } { print }' \
		>"$boot_server_dir/dnsmasq.conf"
	# dnsmasq gives up root for nobody: what it serves and logs must be theirs to use.
	chmod 0755 "$boot_server_dir" "$boot_server_dir/tftp" "$boot_server_dir/tftp/nodes" "$boot_server_dir/hosts"
	boot_server_spawn "$boot_server_dir/dnsmasq.stderr" dnsmasq --keep-in-foreground \
		--conf-file="$boot_server_dir/dnsmasq.conf" --pid-file
	boot_server_dnsmasq_pid=$boot_server_spawned
	boot_server_spawn "$boot_server_dir/httpd.log" busybox httpd -f -v -p "$node_host_address:$boot_server_http_port" \
		-h "$boot_server_dir/http" -c "$boot_server_dir/httpd.conf"
	boot_server_httpd_pid=$boot_server_spawned
	boot_server_groups=("$boot_server_dnsmasq_pid" "$boot_server_httpd_pid")
	boot_server_wait_listening || { boot_server_stop; return 1; }
}

# boot_server_spawn LOG COMMAND...: COMMAND in the background, in a session of its own
# (its process ID is its process group's), in boot_server_cgroup when one is set;
# standard error to LOG. Sets boot_server_spawned.
boot_server_spawn() {
	local log=$1
	shift
	# shellcheck disable=SC2016 # expanded by the inner shell
	setsid bash -c '[ -z "$1" ] || echo "$$" >"$1/cgroup.procs" || exit 1; shift; exec "$@"' \
		boot-server "${boot_server_cgroup:-}" "$@" 2>"$log" &
	boot_server_spawned=$!
}

# Both servers are up once their sockets are bound: DHCP on 67, TFTP on 69, HTTP.
boot_server_wait_listening() {
	local deadline=$(($(date +%s) + 10)) sockets
	while [ "$(date +%s)" -lt "$deadline" ]; do
		sockets=$(ss -Hlnu; ss -Hlnt)
		if grep -q ':67 ' <<<"$sockets" && grep -q "$node_host_address:69 " <<<"$sockets" &&
			grep -q "$node_host_address:$boot_server_http_port " <<<"$sockets"; then
			return 0
		fi
		kill -0 "$boot_server_dnsmasq_pid" 2>/dev/null || break
		kill -0 "$boot_server_httpd_pid" 2>/dev/null || break
		sleep 0.1
	done
	echo "boot server: did not come up:" >&2
	cat "$boot_server_dir/dnsmasq.stderr" "$boot_server_dir/httpd.log" >&2 2>/dev/null
	tail -5 "$boot_server_dir/dnsmasq.log" >&2 2>/dev/null
	return 1
}

# boot_server_add_node MAC WORD...: the node's own boot script. The words come from
# our scripts and the demo's command line; iPXE would expand a "$" or take a blank as
# the end of a word, so only plain kernel words are let through.
boot_server_add_node() {
	local mac=$1 word
	shift
	for word in "$@"; do
		case $word in
		*[!A-Za-z0-9._=:,/+@-]*)
			echo "boot server: kernel word '$word' holds characters a boot script cannot carry" >&2
			return 1 ;;
		esac
	done
	sed -e "s|@MAC@|$mac|g" -e "s|@SERVER@|$node_host_address|g" -e "s|@HTTP_PORT@|$boot_server_http_port|g" \
		-e "s|@PORT@|$node_port|g" -e "s|@WORDS@|$*|g" "$boot_server_lib/node.ipxe.in" \
		>"$boot_server_dir/tftp/nodes/${mac//:/-}.ipxe"
}

# boot_server_add_verified_node MAC IMAGE: MAC boots IMAGE, the signed unified image, by
# the Secure Boot firmware's own HTTP boot (verified-boot.sh): no script of ours runs.
# dnsmasq reads the hosts directory as files appear in it.
boot_server_add_verified_node() {
	local mac=$1 image=$2
	ln -f "$image" "$boot_server_dir/http/node.efi" 2>/dev/null || cp "$image" "$boot_server_dir/http/node.efi"
	echo "$mac,set:verified" >"$boot_server_dir/hosts/${mac//:/-}"
}

# boot_server_lease MAC: the address dnsmasq leased to MAC (empty when none).
boot_server_lease() {
	awk -v mac="$1" '$2 == mac { print $3 }' "$boot_server_dir/leases" 2>/dev/null | tail -n 1
}

# boot_server_leases: how many leases dnsmasq holds.
boot_server_leases() {
	grep -c . "$boot_server_dir/leases" 2>/dev/null || true
}

# boot_server_stop: ends both servers' process groups, children and all; what has not
# ended two seconds after SIGTERM is killed.
boot_server_stop() {
	[ -n "${boot_server_dnsmasq_pid:-}" ] || return 0
	local deadline=$(($(date +%s) + 2))
	boot_server_signal TERM
	wait "$boot_server_dnsmasq_pid" "$boot_server_httpd_pid" 2>/dev/null || true
	boot_server_dnsmasq_pid=
	while [ -n "$(boot_server_leftovers)" ] && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.1; done
	[ -z "$(boot_server_leftovers)" ] || boot_server_signal KILL
}
boot_server_signal() {
	local group
	for group in "${boot_server_groups[@]}"; do kill -"$1" -- "-$group" 2>/dev/null || true; done
}

# boot_server_leftovers: "PID COMMAND" of every process still in the servers' sessions
# (the running servers', or the last ones stopped); nothing once all have ended. A child
# that has ended but whose parent went first waits for init to reap it, holding nothing.
boot_server_leftovers() {
	[ "${#boot_server_groups[@]}" -gt 0 ] || return 0
	ps -o pid=,stat=,args= -s "$(IFS=,; echo "${boot_server_groups[*]}")" | awk '$2 !~ /^Z/' || true
}
