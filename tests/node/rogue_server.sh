# shellcheck shell=bash
# A rogue boot server on the rack's switch: a machine of its own (a network namespace
# behind a veth port of the bridge) whose dnsmasq answers the firmware's HTTP boot with
# the URL of its own image, served by its own busybox httpd. It answers nothing else,
# so the node's own DHCP client later deals with the rack's server alone. Sourced by
# node_test.sh, inside the private network (node-vm.sh gives the bridge).
#
#   rogue_server_start DIR IMAGE   the rogue on the bridge, serving IMAGE
#   rogue_server_stop              the rogue and its port gone
# node-vm.sh, sourced before, gives the rack's switch.
: "${node_bridge:?}"
readonly rogue_address=10.77.0.66

rogue_server_start() {
	rogue_dir=$1
	local image=$2 deadline
	rm -rf "$rogue_dir"
	mkdir -p "$rogue_dir/http"
	cp "$image" "$rogue_dir/http/node.efi"
	cat >"$rogue_dir/dnsmasq.conf" <<-END
		interface=rogue0
		bind-interfaces
		port=0
		dhcp-range=${rogue_address%.*}.200,${rogue_address%.*}.220,255.255.255.0,1h
		dhcp-vendorclass=set:httpclient,HTTPClient
		dhcp-ignore=tag:!httpclient
		dhcp-boot=tag:httpclient,http://$rogue_address:8080/node.efi
		dhcp-option-force=tag:httpclient,option:vendor-class,HTTPClient
		dhcp-leasefile=$rogue_dir/leases
		log-dhcp
		log-facility=$rogue_dir/dnsmasq.log
	END
	chmod 0755 "$rogue_dir" "$rogue_dir/http"
	chmod 0644 "$rogue_dir/http/node.efi"
	# The rogue machine: a network stack of its own, held by a sleeping process.
	unshare --net sleep infinity &
	rogue_holder=$!
	deadline=$(($(date +%s) + 10))
	while [ "$(readlink "/proc/$rogue_holder/ns/net")" = "$(readlink /proc/self/ns/net)" ]; do
		[ "$(date +%s)" -lt "$deadline" ] || { echo "rogue: no namespace of its own" >&2; return 1; }
		sleep 0.05
	done
	ip link add rogue-port type veth peer name rogue0
	ip link set rogue0 netns "/proc/$rogue_holder/ns/net"
	ip link set rogue-port master "$node_bridge" up
	# nsenter runs each program in the rogue's namespace in its own place, so the
	# servers' process IDs are theirs to end.
	local rogue_in=(nsenter --net="/proc/$rogue_holder/ns/net")
	"${rogue_in[@]}" ip link set lo up
	"${rogue_in[@]}" ip address add "$rogue_address/24" dev rogue0
	"${rogue_in[@]}" ip link set rogue0 up
	"${rogue_in[@]}" dnsmasq --keep-in-foreground --conf-file="$rogue_dir/dnsmasq.conf" --pid-file \
		2>"$rogue_dir/dnsmasq.stderr" &
	rogue_dnsmasq_pid=$!
	"${rogue_in[@]}" busybox httpd -f -v -p "$rogue_address:8080" -h "$rogue_dir/http" 2>"$rogue_dir/httpd.log" &
	rogue_httpd_pid=$!
}

rogue_server_stop() {
	[ -n "${rogue_holder:-}" ] || return 0
	kill "$rogue_dnsmasq_pid" "$rogue_httpd_pid" "$rogue_holder" 2>/dev/null || true
	wait "$rogue_dnsmasq_pid" "$rogue_httpd_pid" "$rogue_holder" 2>/dev/null || true
	ip link del rogue-port 2>/dev/null || true
	rogue_holder=
}
