// A serial line of a given speed between the emulator's UART and the BMC: neither
// paces bytes to the baud rate it is told, so this relay makes the line as slow as a
// real one. The emulator's end is a pair of named pipes (PIPE.in to it, PIPE.out from
// it, the emulator's pipe character device), each no larger than a UART driver's
// output queue, so the bytes the console wrote wait in the node as on a real line,
// not in a buffer of ours. The BMC's end is one TCP peer at a time on LISTEN; at most
// RATE bytes a second pass each way, and no more is read than may pass, so the
// writer feels the line's back-pressure. When the BMC closes, the next peer is awaited
// (it reconnects after each power-on); the pipes stay open across the emulator's
// restarts.
//
// SIGUSR1 lifts the pace (the line as fast as memory, to measure what a screen costs
// without a queue before it) and SIGUSR2 restores it.
//
// usage: line-relay RATE LISTEN_ADDRESS LISTEN_PORT PIPE [COUNT_LOG]
// COUNT_LOG gets one line a second: "SECONDS TO_NODE FROM_NODE", the bytes passed
// each way in that second (SECONDS since the relay started).
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { tick_ms = 10 };
// A UART driver's output queue is a page.
enum { pipe_size = 4096 };

static volatile sig_atomic_t unpaced;
static void on_unpace(int signal_number) { unpaced = signal_number == SIGUSR1; }

static double now_seconds(void) {
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int address_of(const char *host, const char *port, struct sockaddr_in *out) {
	memset(out, 0, sizeof *out);
	out->sin_family = AF_INET;
	out->sin_port = htons((unsigned short)atoi(port));
	return inet_pton(AF_INET, host, &out->sin_addr) == 1 ? 0 : -1;
}

// PIPE SUFFIX opened for both reading and writing: an open never waits for the other
// end, and the emulator's restart is no end of file.
static int open_pipe(const char *pipe, const char *suffix) {
	char path[4096];
	if (snprintf(path, sizeof path, "%s%s", pipe, suffix) >= (int)sizeof path) return -1;
	int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (fd >= 0) fcntl(fd, F_SETPIPE_SZ, pipe_size);
	return fd;
}

struct direction {
	int from, to;  // read with recv when a socket, read when a pipe
	int from_socket;
	double credit;
	long passed;  // in the current second, for the count log
};

// Passes what the credit allows; -1 when an end closed or failed.
static int pass(struct direction *d) {
	char buffer[4096];
	size_t want = (size_t)d->credit;
	if (want == 0) return 0;
	if (want > sizeof buffer) want = sizeof buffer;
	ssize_t got = d->from_socket ? recv(d->from, buffer, want, MSG_DONTWAIT) : read(d->from, buffer, want);
	if (got == 0) return -1;
	if (got < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
	for (ssize_t sent = 0; sent < got;) {
		ssize_t n = d->from_socket ? write(d->to, buffer + sent, (size_t)(got - sent))
		                           : send(d->to, buffer + sent, (size_t)(got - sent), MSG_NOSIGNAL);
		if (n < 0) {
			if (errno == EINTR) continue;
			if (errno != EAGAIN) return -1;
			struct pollfd p = {.fd = d->to, .events = POLLOUT};
			poll(&p, 1, 1000);
			continue;
		}
		sent += n;
	}
	d->credit -= (double)got;
	d->passed += got;
	return 0;
}

static void relay(int peer, int to_node, int from_node, double rate, FILE *log, double started) {
	struct direction up = {.from = peer, .to = to_node, .from_socket = 1}, down = {.from = from_node, .to = peer};
	double last = now_seconds(), second = last;
	for (;;) {
		struct pollfd p[2] = {{.fd = peer, .events = POLLIN}, {.fd = from_node, .events = POLLIN}};
		// With credit left, wake for data; without, only for the next tick.
		if (up.credit < 1) p[0].events = 0;
		if (down.credit < 1) p[1].events = 0;
		poll(p, 2, tick_ms);
		double t = now_seconds();
		// At most one tick's worth of credit is saved up, so a quiet line does not
		// later burst faster than its rate.
		double grant = (t - last) * rate, cap = rate * tick_ms / 1000.0 + 1;
		if (unpaced) grant = cap = 1 << 20;
		last = t;
		up.credit = up.credit + grant > cap ? cap : up.credit + grant;
		down.credit = down.credit + grant > cap ? cap : down.credit + grant;
		if (pass(&up) < 0 || pass(&down) < 0) return;
		if (log && t - second >= 1) {
			fprintf(log, "%.0f %ld %ld\n", second - started, up.passed, down.passed);
			fflush(log);
			up.passed = down.passed = 0;
			second += 1;
		}
	}
}

int main(int argc, char **argv) {
	if (argc < 5 || argc > 6) {
		fprintf(stderr, "usage: line-relay RATE LISTEN_ADDRESS LISTEN_PORT PIPE [COUNT_LOG]\n");
		return 2;
	}
	double rate = atof(argv[1]);
	struct sockaddr_in listen_at;
	if (rate <= 0 || address_of(argv[2], argv[3], &listen_at) < 0) {
		fprintf(stderr, "line-relay: a rate above zero and an IPv4 address, please\n");
		return 2;
	}
	int to_node = open_pipe(argv[4], ".in"), from_node = open_pipe(argv[4], ".out");
	if (to_node < 0 || from_node < 0) {
		perror(argv[4]);
		return 1;
	}
	FILE *log = NULL;
	if (argc == 6 && !(log = fopen(argv[5], "a"))) {
		perror(argv[5]);
		return 1;
	}
	signal(SIGPIPE, SIG_IGN);
	struct sigaction unpace = {.sa_handler = on_unpace, .sa_flags = SA_RESTART};
	sigaction(SIGUSR1, &unpace, NULL);
	sigaction(SIGUSR2, &unpace, NULL);
	int server = socket(AF_INET, SOCK_STREAM, 0), yes = 1;
	setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
	if (server < 0 || bind(server, (struct sockaddr *)&listen_at, sizeof listen_at) < 0 || listen(server, 1) < 0) {
		perror("line-relay: listen");
		return 1;
	}
	double started = now_seconds();
	for (;;) {
		int peer = accept(server, NULL, NULL);
		if (peer < 0) {
			if (errno == EINTR) continue;
			perror("line-relay: accept");
			return 1;
		}
		setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
		relay(peer, to_node, from_node, rate, log, started);
		close(peer);
	}
}
