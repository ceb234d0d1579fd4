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

# The records both boots write. The node's name and the retry limit are the
# simulated daemon's; the endpoint, target and disk are each boot's own.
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
registration_response() {  # registration_response: the daemon's answer, the node's name
	put "$run_dir/vorn-response.env" "VORN_NODE_NAME=compute-017"
}
registration_assigned() {  # registration_assigned STARTED TARGET
	stage registration ACTION_RECEIVED "$1" "vornd assigned install" "NODE_NAME=compute-017" \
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
