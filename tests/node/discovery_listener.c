/* discovery_listener: the discovery endpoint outside the example node. Binds
 * ADDR:PORT (UDP) and, for every datagram, appends one line to LOG:
 *   datagram N from ADDR port P bytes LEN
 * and writes the datagram's bytes to LOG.N. Runs until it is killed.
 *
 * usage: discovery_listener ADDR PORT LOG
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: %s ADDR PORT LOG\n", argv[0]);
		return 2;
	}
	struct sockaddr_in address;
	memset(&address, 0, sizeof address);
	address.sin_family = AF_INET;
	address.sin_port = htons((unsigned short)atoi(argv[2]));
	if (inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
		fprintf(stderr, "bad address %s\n", argv[1]);
		return 2;
	}
	int fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0 || bind(fd, (struct sockaddr *)&address, sizeof address) != 0) {
		perror("discovery_listener: bind");
		return 1;
	}
	static unsigned char buffer[65536];
	for (unsigned long count = 1;; count++) {
		struct sockaddr_in peer;
		socklen_t peer_length = sizeof peer;
		ssize_t length = recvfrom(fd, buffer, sizeof buffer, 0, (struct sockaddr *)&peer, &peer_length);
		if (length < 0) {
			perror("discovery_listener: recvfrom");
			return 1;
		}
		char name[256];
		snprintf(name, sizeof name, "%s.%lu", argv[3], count);
		FILE *bytes = fopen(name, "wb");
		if (!bytes || fwrite(buffer, 1, (size_t)length, bytes) != (size_t)length || fclose(bytes) != 0) {
			perror("discovery_listener: datagram file");
			return 1;
		}
		char peer_text[INET_ADDRSTRLEN];
		inet_ntop(AF_INET, &peer.sin_addr, peer_text, sizeof peer_text);
		FILE *log = fopen(argv[3], "a");
		if (!log) {
			perror("discovery_listener: log");
			return 1;
		}
		fprintf(log, "datagram %lu from %s port %u bytes %zd\n", count, peer_text, ntohs(peer.sin_port), length);
		fclose(log);
	}
}
