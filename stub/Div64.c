/* 64-bit division for the stub. libgcc has a whole long division behind
   each of its six entry points (about 2.9 KB together); the four plain ones
   here use the two that give quotient and remainder at once, with the same
   results (a division by zero traps alike). Built without link-time
   optimisation: the compiler's calls to these appear only after it. */
long long __divmoddi4(long long a, long long b, long long* rem);
unsigned long long __udivmoddi4(unsigned long long a, unsigned long long b,
                                unsigned long long* rem);

long long __divdi3(long long a, long long b);
long long __moddi3(long long a, long long b);
unsigned long long __udivdi3(unsigned long long a, unsigned long long b);
unsigned long long __umoddi3(unsigned long long a, unsigned long long b);

long long __divdi3(long long a, long long b) {
  long long r;
  return __divmoddi4(a, b, &r);
}

long long __moddi3(long long a, long long b) {
  long long r;
  __divmoddi4(a, b, &r);
  return r;
}

unsigned long long __udivdi3(unsigned long long a, unsigned long long b) {
  return __udivmoddi4(a, b, 0);
}

unsigned long long __umoddi3(unsigned long long a, unsigned long long b) {
  unsigned long long r;
  __udivmoddi4(a, b, &r);
  return r;
}
