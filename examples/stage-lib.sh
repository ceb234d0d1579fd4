# shellcheck shell=bash
# The boot simulator: how the simulated Ondrela services write their files and the
# records they write, in the words the console shows. Sourced, not run, by both
# players of a boot: examples/simulate-boot.sh (a live sample world on this machine)
# and the stage services of the example node (examples/node/*-stage; the image
# installs this file as /usr/local/lib/vorn-simulated/stage-lib.sh).
#
# A node needs no settings. The sample world sets, before sourcing, status_dir and
# run_dir (its status/ and run/), mode (the boot to play) and its own now (its
# clock); on a node they are /run/vorn/status, /run/vorn, the kernel word
# vorn.simulate= and the uptime.

: "${status_dir:=/run/vorn/status}"
: "${run_dir:=/run/vorn}"
mkdir -p "$status_dir"

# vorn.simulate=normal|degraded|failed|garbage|crash picks the boot to play.
simulate_mode() {
	local word
	for word in $(cat /proc/cmdline); do
		case $word in vorn.simulate=*) echo "${word#vorn.simulate=}"; return ;; esac
	done
	echo normal
}
cmdline_value() {  # cmdline_value KEY DEFAULT
	local word
	for word in $(cat /proc/cmdline); do
		case $word in "$1="*) echo "${word#"$1="}"; return ;; esac
	done
	echo "$2"
}
: "${mode:=$(simulate_mode)}"

# Seconds since boot, as the stage files count them.
if ! declare -F now >/dev/null; then
	now() { local up; read -r up _ </proc/uptime; echo "${up%%.*}"; }
fi

# Every file goes to a temporary name in the same directory and is renamed, so a
# reader sees the old record or the new one, never half of one.
# A write that fails (a full /run) leaves the old record in place.
put() {  # put FILE LINE...
	local file=$1; shift
	if ! printf '%s\n' "$@" >"$file.new"; then
		rm -f "$file.new"
		return 1
	fi
	mv -f "$file.new" "$file"
}
stage() {  # stage NAME STATE STARTED DETAIL [EXTRA_LINE...]
	local name=$1 state=$2 since=$3 detail=$4; shift 4
	put "$status_dir/$name.env" "SCHEMA=1" "STATE=$state" "STARTED_SECONDS=$since" \
		"UPDATED_SECONDS=$(now)" "DETAIL=$detail" "$@"
}

# The records both boots write. The retry limit is the simulated daemon's; the node's
# name, the endpoint, the target and the disk are each boot's own.
registration_contacting() {  # registration_contacting STARTED ENDPOINT [EXTRA_LINE...]
	local since=$1 endpoint=$2; shift 2
	stage registration CONTACTING_VORN "$since" "Asking vornd at $endpoint" "$@"
}
registration_unanswered() {  # registration_unanswered STARTED ATTEMPT NEXT_RETRY_SECONDS
	stage registration DEGRADED "$1" "vornd did not answer" "ATTEMPT=$2" "ATTEMPT_LIMIT=5" \
		"NEXT_RETRY_SECONDS=$3" "RECOVERY=Check that vornd runs on the management node"
}
registration_retrying() {  # registration_retrying STARTED ENDPOINT ATTEMPT
	registration_contacting "$1" "$2" "ATTEMPT=$3" "ATTEMPT_LIMIT=5"
}
# The simulated daemon names a node after its card, as a rack's inventory of MACs does:
# "compute-" and the MAC's last two bytes in decimal (52:54:00:77:00:02 is compute-002),
# so the nodes of one rack tell themselves apart on their titles.
node_name_for_mac() {  # node_name_for_mac MAC
	local mac=${1,,} low
	if [[ $mac =~ ^([0-9a-f]{2}:){4}([0-9a-f]{2}):([0-9a-f]{2})$ ]]; then
		low=$((16#${BASH_REMATCH[2]}${BASH_REMATCH[3]}))
		printf 'compute-%03d\n' "$low"
	else
		echo compute-unknown
	fi
}
registration_response() {  # registration_response NODE_NAME: the daemon's answer
	put "$run_dir/vorn-response.env" "VORN_NODE_NAME=$1"
}
registration_assigned() {  # registration_assigned STARTED TARGET NODE_NAME
	stage registration ACTION_RECEIVED "$1" "vornd assigned install" "NODE_NAME=$3" \
		"ACTION=install" "TARGET=$2"
}
install_writing() {  # install_writing STARTED TARGET DISK PERCENT
	stage action RUNNING "$1" "Writing image to $3" "ACTION=install" "TARGET=$2" "PROGRESS_PERCENT=$4"
}
install_failed() {  # install_failed STARTED TARGET DISK
	stage action FAILED "$1" "Write to $3 failed: Input/output error" "ACTION=install" \
		"TARGET=$2" "CODE=E_DISK_WRITE" "RECOVERY=Check the disk, then reinstall the node from Vorn"
}
install_done() {  # install_done STARTED TARGET
	stage action READY "$1" "Image installed; rebooting into it" "ACTION=install" "TARGET=$2"
}

# A stage whose service died cannot say so itself, and its last record would go on
# telling the operator it is still at work. systemd runs the unit's ExecStopPost= when
# the service ends, for whatever reason, with SERVICE_RESULT, EXIT_CODE and EXIT_STATUS
# saying how; this records a service that died as FAILED with what happened and what to
# do. A record the service itself left FAILED is kept: it says more. In the unit:
#   ExecStopPost=/bin/bash -c '. /usr/local/lib/vorn-simulated/stage-lib.sh && record_service_end action'
record_service_end() {  # record_service_end NAME
	local name=$1 file=$status_dir/$1.env result=${SERVICE_RESULT:-} how code since extra=() key line
	[ -n "$result" ] && [ "$result" != success ] || return 0
	grep -qx 'STATE=FAILED' "$file" 2>/dev/null && return 0
	case ${EXIT_CODE:-} in
	killed) how="killed by signal ${EXIT_STATUS:-?}" code=E_SIGNAL ;;
	dumped) how="killed by signal ${EXIT_STATUS:-?} (core dumped)" code=E_SIGNAL ;;
	exited) how="exited with status ${EXIT_STATUS:-?}" code=E_EXIT_STATUS ;;
	*) how="ended ($result)" code=E_SERVICE ;;
	esac
	[ "$result" = timeout ] && how="timed out" code=E_TIMEOUT
	# The stage began when it began; what it was working on stays named.
	since=$(sed -n 's/^STARTED_SECONDS=//p' "$file" 2>/dev/null | head -n 1)
	for key in NODE_NAME ACTION TARGET; do
		line=$(grep -m1 "^$key=" "$file" 2>/dev/null) && extra+=("$line")
	done
	echo "the $name service $how"
	stage "$name" FAILED "${since:-$(now)}" "${name^} service $how" "CODE=$code" \
		"RECOVERY=See the service's last log lines (F3), then reboot the node to run the stage again" \
		"${extra[@]}"
}

# What a broken service might leave: escapes that would clear the screen or retitle
# the terminal, control bytes, bytes above 0x7E, a state no one knows, numbers out of
# range and a line far longer than any field.
garbage_stage() {  # garbage_stage NAME
	local long
	long=$(printf '%0700d' 0 | tr 0 Z)
	printf 'SCHEMA=1\nSTATE=\033[2JRUNNING\001\nSTARTED_SECONDS=-40\nUPDATED_SECONDS=99999999999999999999\nDETAIL=\033]0;garbage-title\007\033[31mred\033[0m\tTAB\r\377\376 tail %s\nPROGRESS_PERCENT=250\nACTION=\033[H\033[2Jinstall\nTARGET=\200\201\202\n\000NUL=1\n' \
		"$long" >"$status_dir/$1.env.new"
	mv -f "$status_dir/$1.env.new" "$status_dir/$1.env"
}
