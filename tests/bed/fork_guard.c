// Keeps a fork from catching umockdev's preload library in the middle of a path call.
//
// The preload library takes one process-wide mutex (with every signal blocked) around each call
// that takes a path: open, stat, access, readlink, fopen, opendir, connect and the rest. It has no
// fork handler. A multithreaded program that forks while another of its threads is inside such a
// call leaves the child with that mutex locked by a thread the child does not have; the child's
// first path call before exec then waits forever. Chromium does just that: it forks its network
// service, its zygotes and its other helpers from a browser process whose threads are opening
// files, and each child opens /dev/null and /proc/self/fd before its exec. Now and then (more often
// on a busy machine) the network service never started, and the browser never answered its first
// navigation. Wine and the bed itself fork from several threads too.
//
// Loaded before the preload library, this library passes every one of those calls on unchanged,
// holding a read lock meanwhile; a fork takes the write lock first (pthread_atfork), so it waits
// until no thread is inside the preload library's mutex and lets none enter until the child exists.
// Its limit: a wrapped call that itself waited for another thread of the same process to make a
// wrapped call would wait, with a fork pending, for ever. None of the bed's programs was seen to;
// the bed's own worker thread answers the other processes' calls, and the bed forks only to start
// its command and its device model.

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

// Writers first: a fork waits only for the calls already inside, not for every call that comes
// after it. Read locks of one thread do not nest in such a lock; depth counts a thread's calls
// inside one another (a wrapped call that makes another, a signal handler's), and only the
// outermost takes and gives back the lock.
static pthread_rwlock_t guard = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
static __thread int depth;

static void Enter(void) {
  if (depth++ == 0)
    pthread_rwlock_rdlock(&guard);
}

static void Leave(void) {
  if (--depth == 0)
    pthread_rwlock_unlock(&guard);
}

static void BeforeFork(void) {
  pthread_rwlock_wrlock(&guard);
}
static void AfterForkInParent(void) {
  pthread_rwlock_unlock(&guard);
}
// The child's copy of the lock still counts the calls that were waiting in the parent's other
// threads, which the child does not have: unlocked, it would make the child's first call wait for
// them. The child has one thread; its lock starts afresh.
static void AfterForkInChild(void) {
  static const pthread_rwlock_t fresh = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
  memcpy(&guard, &fresh, sizeof guard);
}

__attribute__((constructor)) static void InstallForkHandlers(void) {
  pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
}

// The next definition of a function after this library: the preload library's, or the C
// library's when the preload library is not loaded.
static void* Next(const char* name) {
  void* fn = dlsym(RTLD_NEXT, name);
  if (fn == NULL) {
    fprintf(stderr, "fork_guard: no %s after this library\n", name);
    abort();
  }
  return fn;
}

// Looks the next definition up once, then calls it under the read lock, errno kept as it left it.
#define GUARDED(ret, name, params, args) \
  ret name params {                      \
    static ret(*real) params;            \
    if (real == NULL)                    \
      real = (ret(*) params)Next(#name); \
    Enter();                             \
    ret result = real args;              \
    int saved = errno;                   \
    Leave();                             \
    errno = saved;                       \
    return result;                       \
  }

// open and openat take their mode only when they create a file.
#define GUARDED_OPEN(name)                                \
  int name(const char* path, int flags, ...) {            \
    mode_t mode = 0;                                      \
    if (flags & (O_CREAT | __O_TMPFILE)) {                \
      va_list list;                                       \
      va_start(list, flags);                              \
      mode = va_arg(list, mode_t);                        \
      va_end(list);                                       \
    }                                                     \
    static int (*real)(const char*, int, ...);            \
    if (real == NULL)                                     \
      real = (int (*)(const char*, int, ...))Next(#name); \
    Enter();                                              \
    int result = real(path, flags, mode);                 \
    int saved = errno;                                    \
    Leave();                                              \
    errno = saved;                                        \
    return result;                                        \
  }

#define GUARDED_OPENAT(name)                                   \
  int name(int dir, const char* path, int flags, ...) {        \
    mode_t mode = 0;                                           \
    if (flags & (O_CREAT | __O_TMPFILE)) {                     \
      va_list list;                                            \
      va_start(list, flags);                                   \
      mode = va_arg(list, mode_t);                             \
      va_end(list);                                            \
    }                                                          \
    static int (*real)(int, const char*, int, ...);            \
    if (real == NULL)                                          \
      real = (int (*)(int, const char*, int, ...))Next(#name); \
    Enter();                                                   \
    int result = real(dir, path, flags, mode);                 \
    int saved = errno;                                         \
    Leave();                                                   \
    errno = saved;                                             \
    return result;                                             \
  }

GUARDED_OPEN(open)
GUARDED_OPEN(open64)
GUARDED_OPENAT(openat)
GUARDED_OPENAT(openat64)
GUARDED(int, __open_2, (const char* path, int flags), (path, flags))
GUARDED(int, __open64_2, (const char* path, int flags), (path, flags))
GUARDED(FILE*, fopen, (const char* path, const char* how), (path, how))
GUARDED(FILE*, fopen64, (const char* path, const char* how), (path, how))
GUARDED(DIR*, opendir, (const char* path), (path))
GUARDED(int, access, (const char* path, int how), (path, how))
GUARDED(int, chdir, (const char* path), (path))
GUARDED(int, chmod, (const char* path, mode_t mode), (path, mode))
GUARDED(int, mkdir, (const char* path, mode_t mode), (path, mode))
GUARDED(ssize_t, readlink, (const char* path, char* buffer, size_t size), (path, buffer, size))
GUARDED(ssize_t, readlinkat, (int dir, const char* path, char* buffer, size_t size),
        (dir, path, buffer, size))
GUARDED(char*, realpath, (const char* path, char* resolved), (path, resolved))
GUARDED(char*, __realpath_chk, (const char* path, char* resolved, size_t size),
        (path, resolved, size))
GUARDED(char*, canonicalize_file_name, (const char* path), (path))
GUARDED(int, stat, (const char* path, struct stat* buffer), (path, buffer))
GUARDED(int, stat64, (const char* path, struct stat64* buffer), (path, buffer))
GUARDED(int, lstat, (const char* path, struct stat* buffer), (path, buffer))
GUARDED(int, lstat64, (const char* path, struct stat64* buffer), (path, buffer))
GUARDED(int, __xstat, (int version, const char* path, struct stat* buffer), (version, path, buffer))
GUARDED(int, __xstat64, (int version, const char* path, struct stat64* buffer),
        (version, path, buffer))
GUARDED(int, __lxstat, (int version, const char* path, struct stat* buffer),
        (version, path, buffer))
GUARDED(int, __lxstat64, (int version, const char* path, struct stat64* buffer),
        (version, path, buffer))
GUARDED(int, fstatat, (int dir, const char* path, struct stat* buffer, int flags),
        (dir, path, buffer, flags))
GUARDED(int, fstatat64, (int dir, const char* path, struct stat64* buffer, int flags),
        (dir, path, buffer, flags))
GUARDED(int, statx, (int dir, const char* path, int flags, unsigned int mask, struct statx* buffer),
        (dir, path, flags, mask, buffer))
GUARDED(int, statfs, (const char* path, struct statfs* buffer), (path, buffer))
GUARDED(int, statfs64, (const char* path, struct statfs64* buffer), (path, buffer))
GUARDED(ssize_t, getxattr, (const char* path, const char* name, void* value, size_t size),
        (path, name, value, size))
GUARDED(ssize_t, lgetxattr, (const char* path, const char* name, void* value, size_t size),
        (path, name, value, size))
GUARDED(int, inotify_add_watch, (int fd, const char* path, uint32_t mask), (fd, path, mask))
GUARDED(int, connect, (int fd, const struct sockaddr* address, socklen_t size), (fd, address, size))
