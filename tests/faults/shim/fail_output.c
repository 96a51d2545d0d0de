/* Loaded before the C library into a run of the tool (LD_PRELOAD), this
 * makes every write, fsync or close of a regular file below one folder fail
 * with EIO, as a failing disk does: what each command then says and leaves
 * is put to the test without a broken disk or root.
 *   TAGTEXT_FAIL_CALL   write, fsync or close: the call that fails
 *   TAGTEXT_FAIL_BELOW  the folder, as an absolute path without symbolic links
 * A failed close closes the descriptor all the same, as Linux does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int Fails(const char* call, int fd) {
  const char* want = getenv("TAGTEXT_FAIL_CALL");
  const char* below = getenv("TAGTEXT_FAIL_BELOW");
  if (want == NULL || below == NULL || strcmp(want, call) != 0) return 0;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  const size_t length = strlen(below);
  /* An unnamed file (O_TMPFILE) shows as "FOLDER/#123 (deleted)". */
  return strncmp(target, below, length) == 0 && target[length] == '/';
}

ssize_t write(int fd, const void* data, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (Fails("write", fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, data, size);
}

int fsync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  if (Fails("fsync", fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

int close(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
  const int fails = Fails("close", fd);
  const int rc = real(fd);
  if (fails) {
    errno = EIO;
    return -1;
  }
  return rc;
}
