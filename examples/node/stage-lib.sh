# Shared by the simulated Ondrela services of the example node: where the stage
# files live, how they are written, and which boot the kernel command line asks for.
# Sourced by the stage scripts; not run on its own.

status_dir=/run/vorn/status
run_dir=/run/vorn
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
mode=$(simulate_mode)

now() { local up; read -r up _ </proc/uptime; echo "${up%%.*}"; }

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
