#!/bin/bash
# The system test's control channel inside the node: reads requests from the
# virtio console, runs each as root and answers on the same line. Requests and
# answers are single lines, base64 inside, so no command text or output can be
# taken for the framing:
#   request: ID BASE64(COMMAND)
#   answer:  ANSWER ID STATUS BASE64(OUTPUT)
#            END ID
# Installed into the node image only for the test; it runs only when the kernel
# command line carries ondrela.test_agent.
set -u
line=/dev/hvc0
for _ in $(seq 1 300); do [ -c "$line" ] && break; sleep 0.1; done
exec <"$line" >"$line" 2>/dev/null
stty raw -echo
echo "AGENT READY"
while IFS= read -r request; do
	request=${request%$'\r'}
	id=${request%% *}
	command=$(printf '%s' "${request#* }" | base64 -d 2>/dev/null) || continue
	output=$(timeout 120 bash -c "$command" 2>&1 </dev/null)
	status=$?
	printf 'ANSWER %s %s %s\nEND %s\n' "$id" "$status" "$(printf '%s' "$output" | base64 -w0)" "$id"
done
