# Sorts each run of register declarations ("QString r2_3;") in qmlcachegen's
# output; every other line passes through unchanged.
function flush(   i, j, t) {
  for (i = 2; i <= n; i++) {
    t = held[i]
    for (j = i - 1; j >= 1 && held[j] > t; j--) held[j + 1] = held[j]
    held[j + 1] = t
  }
  for (i = 1; i <= n; i++) print held[i]
  n = 0
}
/^[A-Za-z_][A-Za-z0-9_:<>, ]*[ *&]r[0-9]+_[0-9]+;$/ { held[++n] = $0; next }
{ if (n) flush(); print }
END { if (n) flush() }
