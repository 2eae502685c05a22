# Reads CTest's console output and prints the tests that failed and then
# passed: with the preset's retry, the flaky ones. Keyed by test number,
# since a parameterised test's name goes on past its first space
# ("Suite.Test/P  # GetParam() = ...").
match($0, /Test +#[0-9]+: /) {
  id = substr($0, RSTART, RLENGTH)
  gsub(/[^0-9]/, "", id)
  rest = substr($0, RSTART + RLENGTH)
  if (!match(rest, / \.+ *(\*\*\*[A-Za-z]+|Passed)/)) next
  name = substr(rest, 1, RSTART - 1)
  status = substr(rest, RSTART)
  sub(/^ \.+ */, "", status)
  sub(/  # GetParam\(\).*/, "", name)
  names[id] = name
  if (status ~ /^\*\*\*/ && status !~ /^\*\*\*Skipped/) bad[id] = 1
  else if (status ~ /^Passed/) good[id] = 1
}
END { for (i in bad) if (i in good) print names[i] }
