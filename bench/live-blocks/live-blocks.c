// Which live blocks of the UI thread's heap a memory run leaves, and by what
// call stack: a preloaded library for BM_ChatMemoryTwentyRichChats.
//
//   cc -O2 -shared -fPIC -o /tmp/live-blocks.so bench/live-blocks/live-blocks.c -ldl
//   mkdir -p /tmp/lb /tmp/lb-info
//   export LIVE_BLOCKS_OUT=/tmp/lb NOLU_BENCH_MEMORY_MALLOC_INFO=/tmp/lb-info
//   LD_PRELOAD=/tmp/live-blocks.so QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
//     <build>/bin/nolu-bench-program --benchmark_filter='BM_ChatMemoryTwentyRichChats/'
//   bench/live-blocks/live-blocks-report /tmp/lb/closed1.live
//
// The library drops LD_PRELOAD from the environment once loaded (the back
// end's process the bench starts is not traced), so it must be the bench's
// own: put wrappers such as taskset before it, not after.
//
// The bench writes malloc_info to <point>.xml at each reading; this library
// takes those as its marks. From "home" on it records each allocation the
// UI thread makes with its call stack and forgets it when freed (on any
// thread). At "first", "closed1" and "closed2" it writes <point>.live: per
// call stack, the blocks still live, their bytes, those outside the main
// heap, and the free bytes of the resident main-heap pages those blocks
// keep (pages whose other live blocks are all older than Home: shared).
// Its own tables are mapped apart from the heap, so the heap's layout is
// the program's. Build the program with -g for lines of our code; Qt's
// frames show the nearest exported name.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void __libc_free(void*);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

#define DEPTH 40  // frames kept of each stack
#define SKIP 2    // this library's own frames
#define TBITS 24  // live blocks: up to 16 M slots
#define TSIZE (1u << TBITS)
#define SBITS 21  // stacks: up to 1 M
#define SSIZE (1u << SBITS)

// A live block recorded since "home": its place, size and stack.
typedef struct {
  uintptr_t p;
  uint32_t size;
  uint32_t stack;
} Ent;
typedef struct {
  uint64_t h;
  uint32_t n;
  void* f[DEPTH];
} Stack;

static Ent* tab;
static Stack* stacks;
static uint32_t* stackIdx;  // hash -> stack id+1
static uint32_t nstacks;
static atomic_flag lk = ATOMIC_FLAG_INIT;
static volatile int recording;
static pid_t mainTid;
static __thread int busy;
static int (*realMallocInfo)(int, FILE*);
static char outDir[512] = ".";

static void lock(void) {
  while (atomic_flag_test_and_set_explicit(&lk, memory_order_acquire))
    ;
}
static void unlock(void) { atomic_flag_clear_explicit(&lk, memory_order_release); }
static inline uint32_t hp(uintptr_t p) { return (uint32_t)(((p >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - TBITS)); }

static void tabPut(uintptr_t p, uint32_t size, uint32_t st) {
  uint32_t i = hp(p);
  while (tab[i].p && tab[i].p != p) i = (i + 1) & (TSIZE - 1);
  tab[i].p = p;
  tab[i].size = size;
  tab[i].stack = st;
}
static Ent* tabGet(uintptr_t p) {
  uint32_t i = hp(p);
  while (tab[i].p) {
    if (tab[i].p == p) return &tab[i];
    i = (i + 1) & (TSIZE - 1);
  }
  return 0;
}
// Linear probing; a removal shifts the following entries back.
static void tabDel(uintptr_t p) {
  uint32_t i = hp(p);
  while (tab[i].p && tab[i].p != p) i = (i + 1) & (TSIZE - 1);
  if (!tab[i].p) return;
  // backward-shift deletion
  uint32_t j = i;
  for (;;) {
    tab[i].p = 0;
    for (;;) {
      j = (j + 1) & (TSIZE - 1);
      if (!tab[j].p) return;
      uint32_t k = hp(tab[j].p);
      if (i <= j ? (i < k && k <= j) : (i < k || k <= j)) continue;
      break;
    }
    tab[i] = tab[j];
    i = j;
  }
}

// The id of a stack, stored once.
static uint32_t stackId(void** f, int n) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < n; ++i) h = (h ^ (uintptr_t)f[i]) * 1099511628211ull;
  uint32_t i = (uint32_t)(h >> (64 - SBITS));
  for (;;) {
    uint32_t id = stackIdx[i];
    if (!id) break;
    Stack* s = &stacks[id - 1];
    if (s->h == h && s->n == (uint32_t)n && !memcmp(s->f, f, n * sizeof(void*))) return id - 1;
    i = (i + 1) & (SSIZE - 1);
  }
  if (nstacks >= SSIZE / 2) return 0;
  Stack* s = &stacks[nstacks];
  s->h = h;
  s->n = n;
  memcpy(s->f, f, n * sizeof(void*));
  stackIdx[i] = ++nstacks;
  return nstacks - 1;
}

static inline int onMain(void) { return mainTid && syscall(SYS_gettid) == mainTid; }

static void record(void* p, size_t size) {
  if (!p || !recording || busy || !onMain()) return;
  busy = 1;
  void* f[DEPTH + SKIP];
  int n = backtrace(f, DEPTH + SKIP);
  int k = n > SKIP ? n - SKIP : 0;
  lock();
  tabPut((uintptr_t)p, (uint32_t)size, stackId(f + SKIP, k));
  unlock();
  busy = 0;
}
static void forget(void* p) {
  if (!p || !recording || busy) return;
  lock();
  tabDel((uintptr_t)p);
  unlock();
}

void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  record(p, n);
  return p;
}
void free(void* p) {
  forget(p);
  __libc_free(p);
}
void* calloc(size_t a, size_t b) {
  void* p = __libc_calloc(a, b);
  record(p, a * b);
  return p;
}
void* realloc(void* o, size_t n) {
  void* p = __libc_realloc(o, n);
  if (o && (p || !n)) forget(o);
  record(p, n);
  return p;
}
void* memalign(size_t a, size_t n) {
  void* p = __libc_memalign(a, n);
  record(p, n);
  return p;
}
void* aligned_alloc(size_t a, size_t n) {
  void* p = __libc_memalign(a, n);
  record(p, n);
  return p;
}
int posix_memalign(void** out, size_t a, size_t n) {
  void* p = __libc_memalign(a, n);
  if (!p) return 12;
  *out = p;
  record(p, n);
  return 0;
}
void* valloc(size_t n) {
  void* p = __libc_memalign(4096, n);
  record(p, n);
  return p;
}

// Tables mapped apart from the heap; the unwinder loaded now, not inside a
// malloc.
__attribute__((constructor)) static void init(void) {
  tab =
      mmap(0, sizeof(Ent) * (size_t)TSIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  stacks = mmap(0, sizeof(Stack) * (size_t)SSIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                -1, 0);
  stackIdx = mmap(0, sizeof(uint32_t) * (size_t)SSIZE, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  void* f[4];
  backtrace(f, 4);  // loads the unwinder now, not inside a malloc
  realMallocInfo = dlsym(RTLD_NEXT, "malloc_info");
  const char* d = getenv("LIVE_BLOCKS_OUT");
  if (d) snprintf(outDir, sizeof outDir, "%s", d);
  mainTid = (pid_t)syscall(SYS_gettid);
  unsetenv("LD_PRELOAD");
}

// Writes <point>.live; the heap is walked chunk by chunk in place (the
// program is settled, other threads rarely touch the main heap then).
typedef struct {
  uint64_t count, bytes, mmapped;
  double alone, shared;
  uint64_t alonePages;
} Agg;
static Agg* agg;

static void dumpTo(const char* point) {
  // main heap range
  uintptr_t lo = 0, hi = 0;
  {
    static char buf[1 << 20];
    int fd = open("/proc/self/maps", O_RDONLY);
    size_t len = 0;
    ssize_t r;
    while (fd >= 0 && (r = read(fd, buf + len, sizeof buf - 1 - len)) > 0) len += r;
    if (fd >= 0) close(fd);
    buf[len] = 0;
    char* line = buf;
    while (line && *line) {
      char* nl = strchr(line, '\n');
      if (nl) *nl = 0;
      if (strstr(line, "[heap]")) {
        lo = strtoull(line, 0, 16);
        hi = strtoull(strchr(line, '-') + 1, 0, 16);
      }
      line = nl ? nl + 1 : 0;
    }
  }
  if (!agg)
    agg = mmap(0, sizeof(Agg) * (size_t)SSIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
               0);
  memset(agg, 0, sizeof(Agg) * nstacks);
  uint64_t totCount = 0, totBytes = 0;
  for (uint32_t i = 0; i < TSIZE; ++i)
    if (tab[i].p) {
      Agg* a = &agg[tab[i].stack];
      a->count++;
      a->bytes += tab[i].size;
      totCount++;
      totBytes += tab[i].size;
      if (tab[i].p < lo || tab[i].p >= hi) a->mmapped += tab[i].size;
    }
  // walk main heap chunks page by page
  double aloneTot = 0, sharedTot = 0, oldTot = 0;
  uint64_t alonePagesTot = 0;
  if (lo) {
    size_t npages = (hi - lo + 4095) / 4096;
    unsigned char* vec = mmap(0, npages + 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    mincore((void*)(lo & ~4095ul), hi - (lo & ~4095ul), vec);
    uintptr_t p = (lo + 15) & ~(uintptr_t)15;
    // chunk list in a scratch mmap
    typedef struct {
      uintptr_t at;
      size_t size;
      int used;
    } Ch;
    size_t cap = (hi - lo) / 32 + 16;
    Ch* ch = mmap(0, cap * sizeof(Ch), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    size_t nch = 0;
    while (p + 16 <= hi) {
      size_t size = *(size_t*)(p + 8) & ~(size_t)7;
      if (size < 32 || p + size > hi) break;
      uintptr_t next = p + size;
      int used = next + 16 <= hi ? (*(size_t*)(next + 8) & 1) : 0;
      ch[nch].at = p;
      ch[nch].size = size;
      ch[nch].used = used;
      ++nch;
      p = next;
    }
    size_t ci = 0;
    for (uintptr_t page = lo & ~4095ul; page < hi; page += 4096) {
      if (!(vec[(page - (lo & ~4095ul)) / 4096] & 1)) continue;
      while (ci < nch && ch[ci].at + ch[ci].size <= page) ++ci;
      size_t live = 0;
      int users = 0, old = 0;
      uint32_t ids[64];
      int nids = 0;
      for (size_t j = ci; j < nch && ch[j].at < page + 4096; ++j) {
        if (!ch[j].used) continue;
        uintptr_t a = ch[j].at > page ? ch[j].at : page;
        uintptr_t b = ch[j].at + ch[j].size < page + 4096 ? ch[j].at + ch[j].size : page + 4096;
        live += b - a;
        ++users;
        Ent* e = tabGet(ch[j].at + 16);
        if (e) {
          if (nids < 64) ids[nids++] = e->stack;
        } else
          ++old;
      }
      if (!users || live >= 4096) continue;
      double fr = 4096.0 - live;
      if (!old && nids) {
        aloneTot += fr;
        alonePagesTot++;
        for (int k = 0; k < nids; ++k) {
          agg[ids[k]].alone += fr / nids;
        }
        if (nids == 1) agg[ids[0]].alonePages++;
      } else if (nids) {
        sharedTot += fr;
        for (int k = 0; k < nids; ++k) agg[ids[k]].shared += fr / (nids + old);
      } else
        oldTot += fr;
    }
  }
  char path[700];
  snprintf(path, sizeof path, "%s/%s.live", outDir, point);
  FILE* out = fopen(path, "w");
  if (!out) return;
  fprintf(out,
          "# live since home: %lu blocks %lu bytes; free on resident partly used pages: only new blocks %.0f (%lu "
          "pages), new+old %.0f, only old %.0f; stacks %u\n",
          totCount, totBytes, aloneTot, alonePagesTot, sharedTot, oldTot, nstacks);
  for (uint32_t s = 0; s < nstacks; ++s) {
    Agg* a = &agg[s];
    if (!a->count) continue;
    fprintf(out, "S %u %lu %lu %lu %.0f %.0f %lu", s, a->count, a->bytes, a->mmapped, a->alone, a->shared,
            a->alonePages);
    for (uint32_t k = 0; k < stacks[s].n; ++k) {
      Dl_info info;
      void* f = stacks[s].f[k];
      if (dladdr((char*)f - 1, &info) && info.dli_fname)
        fprintf(out, " %s+0x%lx", info.dli_fname, (unsigned long)((uintptr_t)f - 1 - (uintptr_t)info.dli_fbase));
      else
        fprintf(out, " ?%p", f);
    }
    fputc('\n', out);
  }
  fclose(out);
}

// The marks: the bench's malloc_info to <point>.xml.
int malloc_info(int options, FILE* fp) {
  char link[64], name[600];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(fp));
  ssize_t n = readlink(link, name, sizeof name - 1);
  name[n > 0 ? n : 0] = 0;
  const char* base = strrchr(name, '/');
  base = base ? base + 1 : name;
  if (!strcmp(base, "home.xml")) {
    lock();
    memset(tab, 0, sizeof(Ent) * (size_t)TSIZE);
    unlock();
    recording = 1;
  } else if (recording &&
             (!strcmp(base, "first.xml") || !strcmp(base, "closed1.xml") || !strcmp(base, "closed2.xml"))) {
    busy = 1;
    lock();
    char pt[64];
    snprintf(pt, sizeof pt, "%.*s", (int)(strlen(base) - 4), base);
    dumpTo(pt);
    unlock();
    busy = 0;
    if (!strcmp(base, "closed2.xml")) recording = 0;
  }
  return realMallocInfo ? realMallocInfo(options, fp) : 0;
}
