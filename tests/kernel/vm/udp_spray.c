/* udp_spray: sends UDP datagrams to ADDR:PORT from one thread per online CPU,
 * each pinned to its CPU with a socket of its own, for SECONDS, and counts
 * exactly what was sent: a datagram counts only when sendto took all of it.
 * The sockets ask for IP_RECVERR, without which a UDP socket reports a packet
 * that the device layer dropped for want of buffers as sent. Payload sizes
 * cycle through 0..MAX_SIZE-1 so that byte totals are not a multiple of one
 * size.
 *
 * usage: udp_spray ADDR PORT SECONDS MAX_SIZE
 * prints, per thread, "cpu C packets P bytes B errors E first_error TEXT" and
 * then "total packets P bytes B errors E", where bytes are Ethernet frame
 * bytes (14 Ethernet + 20 IPv4 + 8 UDP header bytes besides the payload).
 * Exits 0 when every thread ran, whatever its errors: the caller judges them.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { max_threads = 64, max_payload = 1472, frame_overhead = 14 + 20 + 8 };

struct sender {
	pthread_t thread;
	int cpu;
	int ok;
	long packets;
	long long bytes;
	long errors;
	int first_errno;
};

static struct sockaddr_in target;
static long max_size;
static atomic_int running = 1;

static void *send_loop(void *arg)
{
	struct sender *s = arg;
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(s->cpu, &set);
	if (sched_setaffinity(0, sizeof(set), &set) != 0) {
		perror("udp_spray: sched_setaffinity");
		return NULL;
	}
	int fd = socket(AF_INET, SOCK_DGRAM, 0);
	int on = 1;
	if (fd < 0 || setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof(on)) != 0) {
		perror("udp_spray: socket");
		return NULL;
	}
	static const char payload[max_payload];
	long size = s->cpu % max_size;
	while (atomic_load_explicit(&running, memory_order_relaxed)) {
		ssize_t n = sendto(fd, payload, (size_t)size, 0, (struct sockaddr *)&target,
				   sizeof(target));
		if (n == size) {
			s->packets++;
			s->bytes += size + frame_overhead;
		} else {
			if (s->errors++ == 0)
				s->first_errno = n < 0 ? errno : EMSGSIZE;
		}
		size = (size + 1) % max_size;
	}
	close(fd);
	s->ok = 1;
	return NULL;
}

int main(int argc, char **argv)
{
	if (argc != 5) {
		fprintf(stderr, "usage: udp_spray ADDR PORT SECONDS MAX_SIZE\n");
		return 2;
	}
	target.sin_family = AF_INET;
	target.sin_port = htons((unsigned short)atoi(argv[2]));
	long seconds = atol(argv[3]);
	max_size = atol(argv[4]);
	long cpus = sysconf(_SC_NPROCESSORS_ONLN);
	if (inet_pton(AF_INET, argv[1], &target.sin_addr) != 1 || seconds < 1 || max_size < 1 ||
	    max_size > max_payload || cpus < 1 || cpus > max_threads) {
		fprintf(stderr, "udp_spray: bad argument\n");
		return 2;
	}
	static struct sender senders[max_threads];
	for (int i = 0; i < cpus; i++) {
		senders[i].cpu = i;
		if (pthread_create(&senders[i].thread, NULL, send_loop, &senders[i]) != 0) {
			fprintf(stderr, "udp_spray: cannot start thread %d\n", i);
			return 1;
		}
	}
	sleep((unsigned int)seconds);
	atomic_store(&running, 0);
	long packets = 0, errors = 0;
	long long bytes = 0;
	int all_ok = 1;
	for (int i = 0; i < cpus; i++) {
		pthread_join(senders[i].thread, NULL);
		struct sender *s = &senders[i];
		all_ok &= s->ok;
		printf("cpu %d packets %ld bytes %lld errors %ld first_error %s\n", s->cpu,
		       s->packets, s->bytes, s->errors,
		       s->errors ? strerror(s->first_errno) : "none");
		packets += s->packets;
		bytes += s->bytes;
		errors += s->errors;
	}
	printf("total packets %ld bytes %lld errors %ld\n", packets, bytes, errors);
	return all_ok ? 0 : 1;
}
