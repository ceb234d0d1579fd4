/* udp_probe: sends COUNT UDP datagrams of SIZE payload bytes to ADDR:PORT and,
 * with -t, asks for a software transmit timestamp on each and counts the ones
 * that come back on the error queue.
 *
 * usage: udp_probe [-t] ADDR PORT COUNT SIZE
 * prints "sent N" and, with -t, "timestamps K" (K distinct packets stamped).
 */
#include <arpa/inet.h>
#include <errno.h>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { max_count = 100000, max_size = 65000 };

static int ask_for_timestamps(int fd)
{
	unsigned int flags = SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE |
			     SOF_TIMESTAMPING_OPT_ID | SOF_TIMESTAMPING_OPT_TSONLY;
	return setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof(flags));
}

static long now_ms(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

/* Reads one error-queue message; returns the stamped packet's id, or -1 when
 * the message is not a software send timestamp with a time in it. */
static long read_one_stamp(int fd)
{
	char control[512];
	char data[64];
	struct iovec iov = { .iov_base = data, .iov_len = sizeof(data) };
	struct msghdr msg = { .msg_iov = &iov, .msg_iovlen = 1,
			      .msg_control = control, .msg_controllen = sizeof(control) };
	if (recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
		return -2;
	int have_time = 0;
	long id = -1;
	for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
		if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING) {
			struct scm_timestamping stamp;
			memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
			have_time = stamp.ts[0].tv_sec != 0 || stamp.ts[0].tv_nsec != 0;
		} else if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) {
			struct sock_extended_err err;
			memcpy(&err, CMSG_DATA(c), sizeof(err));
			if (err.ee_origin == SO_EE_ORIGIN_TIMESTAMPING && err.ee_info == SCM_TSTAMP_SND)
				id = err.ee_data;
		}
	}
	return have_time ? id : -1;
}

static int collect_stamps(int fd, long count)
{
	static unsigned char seen[max_count];
	long stamped = 0;
	long deadline = now_ms() + 3000;
	while (stamped < count && now_ms() < deadline) {
		struct pollfd p = { .fd = fd, .events = 0 };
		if (poll(&p, 1, 100) <= 0)
			continue;
		long id;
		while ((id = read_one_stamp(fd)) != -2) {
			if (id >= 0 && id < count && !seen[id]) {
				seen[id] = 1;
				stamped++;
			}
		}
	}
	return (int)stamped;
}

int main(int argc, char **argv)
{
	int stamps = 0;
	if (argc > 1 && strcmp(argv[1], "-t") == 0) {
		stamps = 1;
		argc--;
		argv++;
	}
	if (argc != 5) {
		fprintf(stderr, "usage: udp_probe [-t] ADDR PORT COUNT SIZE\n");
		return 2;
	}
	struct sockaddr_in to = { .sin_family = AF_INET, .sin_port = htons(atoi(argv[2])) };
	long count = atol(argv[3]);
	long size = atol(argv[4]);
	if (inet_pton(AF_INET, argv[1], &to.sin_addr) != 1 || count < 0 || count > max_count ||
	    size < 0 || size > max_size) {
		fprintf(stderr, "udp_probe: bad argument\n");
		return 2;
	}
	int fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0 || (stamps && ask_for_timestamps(fd) != 0)) {
		perror("udp_probe: socket");
		return 1;
	}
	static char payload[max_size];
	memset(payload, 'x', sizeof(payload));
	long sent = 0;
	for (long i = 0; i < count; i++) {
		if (sendto(fd, payload, size, 0, (struct sockaddr *)&to, sizeof(to)) != size) {
			perror("udp_probe: sendto");
			break;
		}
		sent++;
	}
	printf("sent %ld\n", sent);
	if (stamps)
		printf("timestamps %d\n", collect_stamps(fd, sent));
	close(fd);
	return sent == count ? 0 : 1;
}
