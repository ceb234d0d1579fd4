/* vm_exit: ends the test VM with a result the host can tell apart from a crash.
 *
 * Writing VALUE to the isa-debug-exit port makes the emulator exit with status
 * (VALUE << 1) | 1; a power-off or a panic exits 0, which never counts as a pass.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/io.h>
#include <unistd.h>

enum { debug_exit_port = 0xf4 };

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: vm_exit VALUE\n");
		return 2;
	}
	unsigned long value = strtoul(argv[1], NULL, 0);
	if (ioperm(debug_exit_port, 4, 1) != 0) {
		perror("vm_exit: ioperm");
		return 1;
	}
	outl((unsigned int)value, debug_exit_port);
	/* The emulator may take a moment to stop after the write. */
	sleep(10);
	fprintf(stderr, "vm_exit: the debug exit port did not stop the machine\n");
	return 1;
}
