# shellcheck shell=bash
# The rack's console server: it holds every node's console through its BMC's
# serial-over-LAN (one "sol activate" each, run by the server itself), logs each under
# the run's directory and lets several operators attach to one node: one read-write,
# the others watching. Sourced after bmc.sh, inside the rack's private network; the
# caller owns what is started here.
#
#   console_server_start DIR NODES   the server, one console per node (node01, node02, ...)
#   console_server_attach NAME ARG...  the client command attaching to NAME (-s spies)
#   console_server_log NAME            the file the server logs NAME's console to
#   console_server_sessions NAME MODE  how many operators hold NAME read-write or spying
#   console_server_stop                ends the server and the sessions it holds

: "${bmc_user:?}"
readonly console_server_port=7782

console_name() { printf 'node%02d' $(($1 + 1)); }

# console_server_start DIR NODES: the server's configuration, password file and logs
# in DIR. The server writes its process id and logs to directories compiled into it;
# a private mount namespace lays DIR's own over them, so runs side by side and the
# machine's own server each keep theirs.
console_server_start() {
	console_server_dir=$1
	local nodes=$2 index name
	rm -rf "$console_server_dir"
	mkdir -p "$console_server_dir/run" "$console_server_dir/log"
	# Every operator on the management host is trusted; nothing else can reach it.
	{
		echo "config * { primaryport $console_server_port; sslrequired no; }"
		echo "default * { logfile $console_server_dir/log/&.log; timestamp \"\"; master localhost; rw *; }"
		echo "access * { trusted 127.0.0.1; }"
		for index in $(seq 0 $((nodes - 1))); do
			name=$(console_name "$index")
			# The server runs the operator's own command, so the node's BMC sees one
			# serial-over-LAN session, the server's, however many watch.
			echo "console $name { type exec; exec $(bmc_sol_command "$index"); }"
		done
	} >"$console_server_dir/conserver.cf"
	: >"$console_server_dir/conserver.passwd"
	# shellcheck disable=SC2016 # the inner shell expands its own arguments
	setsid unshare --mount --propagation private sh -c '
		dir=$1
		# The package makes both; /run may have been emptied since.
		mkdir -p /run/conserver /var/log/conserver
		mount --bind "$dir/run" /run/conserver
		mount --bind "$dir/log" /var/log/conserver
		exec conserver -C "$dir/conserver.cf" -P "$dir/conserver.passwd" -M 127.0.0.1 -p "$2" -L "$dir/log/server.log"' \
		sh "$console_server_dir" "$console_server_port" </dev/null >"$console_server_dir/stdout.log" 2>&1 &
	console_server_pid=$!
	console_server_wait_listening || { console_server_stop; return 1; }
}

console_server_wait_listening() {
	local deadline=$(($(date +%s) + 10))
	while [ "$(date +%s)" -lt "$deadline" ]; do
		ss -Hlnt | grep -q "127.0.0.1:$console_server_port " && return 0
		kill -0 "$console_server_pid" 2>/dev/null || break
		sleep 0.1
	done
	echo "console server: did not come up:" >&2
	cat "$console_server_dir/stdout.log" "$console_server_dir/log/server.log" >&2 2>/dev/null
	return 1
}

# console_server_attach NAME [CLIENT_OPTION...]: the shell command an operator runs.
console_server_attach() {
	local name=$1
	shift
	printf 'console -M 127.0.0.1 -p %q' "$console_server_port"
	[ $# -eq 0 ] || printf ' %q' "$@"
	printf ' %q' "$name"
}

console_server_log() { echo "$console_server_dir/log/$1.log"; }

# console_server_sessions NAME MODE: how many operators hold NAME in MODE (attach for
# read-write, spy for watching), as the server counts them.
console_server_sessions() {
	# The client ends its lines with CR LF.
	console -M 127.0.0.1 -p "$console_server_port" -w 2>/dev/null | tr -d '\r' | awk -v name="$1" -v mode="$2" \
		'$(NF) == name && $(NF - 2) == mode { n++ } END { print n + 0 }'
}

# The server's whole group: its consoles' serial-over-LAN sessions end with it.
console_server_stop() {
	node_stop_group "${console_server_pid:-}"
	console_server_pid=
}
