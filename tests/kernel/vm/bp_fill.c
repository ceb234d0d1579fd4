/* bp_fill: takes every free hardware data breakpoint slot on every CPU (with
 * breakpoints on a variable of its own), runs a command while it holds them,
 * and exits with the command's status. It lets a test see what a kernel user
 * of breakpoints does when none is left.
 *
 * usage: bp_fill COMMAND [ARG...]     prints "bp_fill: held N on cpu C"
 */
#include <errno.h>
#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

enum { max_slots_per_cpu = 16 };

static volatile uint32_t targets[max_slots_per_cpu];

static int open_breakpoint(int cpu, volatile uint32_t *where)
{
	struct perf_event_attr attr;
	memset(&attr, 0, sizeof(attr));
	attr.type = PERF_TYPE_BREAKPOINT;
	attr.size = sizeof(attr);
	attr.pinned = 1;
	attr.exclude_kernel = 1;
	attr.bp_type = HW_BREAKPOINT_W;
	attr.bp_addr = (uintptr_t)where;
	attr.bp_len = HW_BREAKPOINT_LEN_4;
	return (int)syscall(SYS_perf_event_open, &attr, -1, cpu, -1, 0);
}

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: bp_fill COMMAND [ARG...]\n");
		return 2;
	}
	long cpus = sysconf(_SC_NPROCESSORS_ONLN);
	for (int cpu = 0; cpu < cpus; cpu++) {
		int held = 0;
		while (held < max_slots_per_cpu && open_breakpoint(cpu, &targets[held]) >= 0)
			held++;
		printf("bp_fill: held %d on cpu %d (%s)\n", held, cpu, strerror(errno));
	}
	fflush(stdout);
	pid_t child = fork();
	if (child == 0) {
		execvp(argv[1], argv + 1);
		perror("bp_fill: exec");
		_exit(127);
	}
	int status = 0;
	if (child < 0 || waitpid(child, &status, 0) < 0) {
		perror("bp_fill");
		return 1;
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
