# Prints the table, in Markdown, from three files of sorted samples: disk, tmpfs and Wine.

FNR == 1 { ++columns }
{
  samples[columns, $1, ++count[columns, $1]] = $2
  sum[columns, $1] += $2
}

function median(column, name,    n) {
  n = count[column, name]
  return (samples[column, name, int((n + 1) / 2)] + samples[column, name, int(n / 2) + 1]) / 2
}

function figure(value) { return sprintf(value >= 100 ? "%.0f" : value >= 1 ? "%.1f" : "%.3f", value) }

function verdict(value, relation, limit,    met) {
  met = relation == "at most" ? value <= limit : relation == "under" ? value < limit : value >= limit
  return met ? "met" : "MISSED"
}

function line(measure, target, cells) {
  printf "| %-53s | %-12s | %-29s | %-29s | %-20s |\n", measure, target, cells[1], cells[2], cells[WINE]
}

# The median of `name`, or its ratio to that of `base`, against the limit if there is one. The
# Wine column is judged only for the rows marked "also under Wine": its times are an emulator's,
# while the heap is counted alike on both builds.
function row(measure, name, base, relation, limit, wine,    column, value, cells) {
  for (column = 1; column <= WINE; ++column) {
    value = median(column, name)
    cells[column] = figure(value)
    if (count[column, base]) {
      value /= median(column, base)
      cells[column] = cells[column] sprintf(" / %s = %.2f", figure(median(column, base)), value)
    }
    if (relation && (column != WINE || wine == ALSO_UNDER_WINE)) {
      cells[column] = cells[column] " " verdict(value, relation, limit)
    }
  }
  line(measure, relation " " limit, cells)
}

function failures(measure, name,    column, cells) {
  for (column = 1; column <= WINE; ++column) {
    if (count[column, name]) cells[column] = sum[column, name]
    failed += sum[column, name]
  }
  line(measure, 0, cells)
}

END {
  WINE = 3
  ALSO_UNDER_WINE = "also under Wine"
  FLOOR_RATIO = 16
  split("Linux, " disk "|Linux, tmpfs|DLL under Wine, " disk, heads, "|")
  line("measure", "target", heads)
  print "|---|---|---|---|---|"
  row("CPU us per request / floor, 64 under way", "cpu-64", "floor", "at most", 4)
  row("  the host's share, which was taken off", "host-64")
  row("CPU us per request / floor, one at a time", "cpu-1", "floor", "at most", 4)
  row("  the host's share, which was taken off", "host-1")
  row("requests per second / peer, 64 connections", "runner-rate-64", "peer-rate-64", "at least", 0.3)
  row("median latency in us / peer, 1 connection", "runner-latency-1", "peer-latency-1", "at most", 4)
  row("ms for a form of 20 MB / 2 MB", "form-20", "form-2", "at most", 13)
  row("ms for JSON of 20 MB / 2 MB", "json-20", "json-2", "at most", 13)
  row("ms for a multipart body of 20 MB / 2 MB", "multipart-20", "multipart-2", "at most", 13)
  row("ms for a form of 20 MB / to turn it into UTF-16 once", "form-20", "form-floor-20", "at most", FLOOR_RATIO)
  row("ms for JSON of 20 MB / to turn it into UTF-16 once", "json-20", "json-floor-20", "at most", FLOOR_RATIO)
  row("ms for a multipart body of 20 MB / the same", "multipart-20", "multipart-floor-20", "at most", FLOOR_RATIO)
  row("ms to resolve 80,000 entity references / 8,000", "entities-80000", "entities-8000", "at most", 13)
  row("us to read a full segment of replies / one not full", "port-full", "port-part", "at most", 40)
  row("more peak memory for a form of 64 MiB, to its size / bound", "form-memory", "form-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for a form field of escapes and letters", "encoded-memory", "encoded-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for JSON", "json-memory", "json-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for XML", "xml-memory", "xml-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for a multipart text field", "field-memory", "field-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for a multipart preamble line", "preamble-memory", "preamble-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for 32 MiB of a form value of UTF-8 text", "utf8-memory", "utf8-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for a form value of CR bytes", "returns-memory", "returns-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for a form a&a&...", "short-fields-memory", "short-fields-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for a form &&&...", "empty-fields-memory", "empty-fields-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for XML whose lines begin with [", "brackets-memory", "brackets-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for plain text of CR bytes", "text-returns-memory", "text-returns-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for CJK text/plain", "cjk-text-memory", "cjk-text-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for a form value of raw é", "raw-form-memory", "raw-form-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for JSON that is one long string of CJK text", "json-string-memory", "json-string-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for JSON that is mostly blanks", "json-blanks-memory", "json-blanks-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for a form value of escapes without a claimed length", "chunked-memory", "chunked-bound", "at most", 1, ALSO_UNDER_WINE)
  row("the same for a form claimed at 100 MiB, of which 20 MiB come, to what came", "claimed-memory", "claimed-bound", "at most", 1, ALSO_UNDER_WINE)
  row("MB more peak memory for an upload of 50 MB", "upload", "", "at most", 75, ALSO_UNDER_WINE)
  row("MB more peak memory for a reply of 1 GB", "reply", "", "under", 5, ALSO_UNDER_WINE)
  row("MB more peak memory for a body claimed at 4 GB, sent a byte at a time", "trickle", "", "at most", 1, ALSO_UNDER_WINE)
  row("MB more memory for 50 clients that read nothing, 404", "stalled-404-headers", "", "at most", 24, ALSO_UNDER_WINE)
  row("  the same for a 404 without header lines", "stalled-404-bare", "", "at most", 24, ALSO_UNDER_WINE)
  row("  the same for a MaitreD page", "stalled-maitred", "", "at most", 24, ALSO_UNDER_WINE)
  row("  the same for a 200", "stalled-200", "", "at most", 24, ALSO_UNDER_WINE)
  row("% of a core when idle", "idle", "", "under", 0.1)
  failures("wrong or lost responses over HTTP, runner", "runner-failed")
  failures("wrong or lost responses over HTTP, peer", "peer-failed")
  exit (failed > 0)
}
