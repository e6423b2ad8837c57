/* The physical reference for the tick benchmark: the least a client must do with the tick stream.
 *
 * Connects to a TWS API server on loopback, does the handshake (API hello v100..193, startApi),
 * waits for nextValidId, subscribes to market data for request IDs 100 and 101, then splits frames
 * and fields with memchr, parses the tickPrice fields (reqId, tickType, price) and stores the price
 * of every last-price tick under a pthread mutex, counting them. An updateAccountValue frame
 * (message 6) is the end marker of the stream.
 *
 * Usage: tick_ref PORT [--until-ready]
 * stdout: "ready" when nextValidId arrives (the harness timestamps it), then one JSON line with
 * the figures once the marker is read; then it waits for end of input on stdin and exits 0, so
 * that the harness can read its memory figures while it still lives.
 * With --until-ready it exits right after "ready". Exit 1 on any failure, with a line on stderr.
 * One thread; the mutex is the lock a multi-threaded client would need around its price store.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { MAX_FRAME = 0xFFFFFF, BUF_SIZE = 1 << 18, MAX_FIELDS = 16 };

static pthread_mutex_t price_lock = PTHREAD_MUTEX_INITIALIZER;
static double last_price[2]; /* request 100 and 101, under price_lock */
static uint64_t tick_count;  /* under price_lock */

static double now_s(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static void die(const char* what) {
  fprintf(stderr, "tick_ref: %s: %s\n", what, errno ? strerror(errno) : "protocol error");
  exit(1);
}

static void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) die("write");
    p += w;
    n -= (size_t)w;
  }
}

/* Sends one frame whose fields are given as a NUL-separated, NUL-terminated block. */
static void send_frame(int fd, const char* fields, size_t len) {
  char buf[512];
  uint32_t be = htonl((uint32_t)len);
  if (len + 4 > sizeof buf) die("frame too long");
  memcpy(buf, &be, 4);
  memcpy(buf + 4, fields, len);
  write_all(fd, buf, len + 4);
}
#define SEND_FIELDS(fd, lit) send_frame((fd), (lit), sizeof(lit) - 1)

static int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sa;
  int one = 1;
  if (fd < 0) die("socket");
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&sa, sizeof sa) != 0) die("connect");
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

/* Splits one payload into fields with memchr; returns the count, or -1 if the last is unended. */
static int split_fields(const char* p, size_t n, const char** f, size_t* flen) {
  int count = 0;
  const char* end = p + n;
  while (p < end && count < MAX_FIELDS) {
    const char* nul = memchr(p, 0, (size_t)(end - p));
    if (!nul) return -1;
    f[count] = p;
    flen[count] = (size_t)(nul - p);
    ++count;
    p = nul + 1;
  }
  return count;
}

static long parse_long(const char* p) {
  return strtol(p, NULL, 10);
}

static int field_is(const char* f, size_t n, const char* lit) {
  return n == strlen(lit) && memcmp(f, lit, n) == 0;
}

int main(int argc, char** argv) {
  double t_start = now_s();
  if (argc < 2) {
    fprintf(stderr, "usage: tick_ref PORT [--until-ready]\n");
    return 1;
  }
  int until_ready = argc > 2 && strcmp(argv[2], "--until-ready") == 0;
  int fd = connect_loopback(atoi(argv[1]));

  static const char hello[] = "API\0\0\0\0\x09v100..193";
  write_all(fd, hello, sizeof hello - 1);

  static char buf[BUF_SIZE];
  size_t have = 0;
  int got_version = 0, ready = 0, done = 0;
  double t_ready = 0, t_first_tick = 0, t_marker = 0;
  const char* f[MAX_FIELDS];
  size_t flen[MAX_FIELDS];

  while (!done) {
    ssize_t r = read(fd, buf + have, sizeof buf - have);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) die("read");
    have += (size_t)r;
    size_t pos = 0;
    while (have - pos >= 4 && !done) {
      uint32_t be;
      memcpy(&be, buf + pos, 4);
      size_t len = ntohl(be);
      if (len == 0 || len > MAX_FRAME || len + 4 > sizeof buf) die("frame length");
      if (have - pos < len + 4) break;
      const char* payload = buf + pos + 4;
      pos += len + 4;
      int nf = split_fields(payload, len, f, flen);
      if (nf < 1) die("frame");
      if (!got_version) { /* server version, connection time */
        got_version = 1;
        SEND_FIELDS(fd,
                    "71\0"
                    "2\0"
                    "0\0"
                    "\0");
        continue;
      }
      long id = parse_long(f[0]);
      if (id == 1 && nf >= 5) { /* tickPrice: id, version, reqId, tickType, price, ... */
        long req = parse_long(f[2]);
        long type = parse_long(f[3]);
        double price = strtod(f[4], NULL);
        if (type == 4 && price > 0 && (req == 100 || req == 101)) {
          pthread_mutex_lock(&price_lock);
          if (tick_count == 0) t_first_tick = now_s();
          last_price[req - 100] = price;
          ++tick_count;
          pthread_mutex_unlock(&price_lock);
        }
      } else if (id == 9 && !ready) { /* nextValidId */
        ready = 1;
        t_ready = now_s();
        fputs("ready\n", stdout);
        fflush(stdout);
        if (until_ready) return 0;
        SEND_FIELDS(fd,
                    "59\0"
                    "1\0"
                    "3\0");
        SEND_FIELDS(fd,
                    "1\0"
                    "11\0"
                    "100\0"
                    "\0"
                    "MNQ\0"
                    "FUT\0"
                    "202606\0"
                    "\0"
                    "\0"
                    "2\0"
                    "CME\0"
                    "\0"
                    "USD\0"
                    "\0"
                    "\0"
                    "0\0"
                    "\0"
                    "0\0"
                    "0\0"
                    "\0");
        SEND_FIELDS(fd,
                    "1\0"
                    "11\0"
                    "101\0"
                    "\0"
                    "MES\0"
                    "FUT\0"
                    "202606\0"
                    "\0"
                    "\0"
                    "5\0"
                    "CME\0"
                    "\0"
                    "USD\0"
                    "\0"
                    "\0"
                    "0\0"
                    "\0"
                    "0\0"
                    "0\0"
                    "\0");
      } else if (id == 6 && nf >= 3 && field_is(f[2], flen[2], "NetLiquidation")) {
        t_marker = now_s();
        done = 1;
      }
    }
    memmove(buf, buf + pos, have - pos);
    have -= pos;
  }

  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  double cpu = (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec * 1e-6 +
               (double)ru.ru_stime.tv_sec + (double)ru.ru_stime.tv_usec * 1e-6;
  pthread_mutex_lock(&price_lock);
  uint64_t count = tick_count;
  double p0 = last_price[0], p1 = last_price[1];
  pthread_mutex_unlock(&price_lock);
  double span = t_marker - t_first_tick;
  printf(
      "{\"ticks\": %llu, \"seconds\": %.6f, \"ticks_per_s\": %.0f, \"cpu_s\": %.3f, "
      "\"peak_rss_kb\": %ld, \"ready_ms\": %.3f, \"last\": [%.2f, %.2f]}\n",
      (unsigned long long)count, span, span > 0 ? (double)count / span : 0.0, cpu, ru.ru_maxrss,
      (t_ready - t_start) * 1e3, p0, p1);
  fflush(stdout);
  /* Stay alive until the harness has read our memory figures. */
  char c;
  while (read(0, &c, 1) > 0) {
  }
  close(fd);
  return 0;
}
