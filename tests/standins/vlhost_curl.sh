#!/usr/bin/env bash
# Drives vlhost over HTTP, with the test extension behind it.
source "$(dirname "$0")/../support/programs.sh"

# Sends the text as it is, and prints all that comes back until the server closes.
converse() {
  exec {socket}<>"/dev/tcp/127.0.0.1/$port"
  printf "$1" >&$socket
  timeout 60 cat <&$socket | tr -d '\r'
}

# Fails unless the program ends with that code and a message that holds the text.
expect_refusal() {
  local code=0 message
  message=$(run vlhost "${@:3}" 2>&1) || code=$?
  expect "exit code for ${*:3}" "$1" "$code"
  expect_in "message for ${*:3}" "$2" "$message"
}

parked() { [[ $(fetch "$url?parked") == "$1" ]]; }

start_host test_extension
head -c 3000000 /dev/urandom >"$work/data"
truncate --size 200M "$work/large"
brief=(--output /dev/null --write-out '%{http_code} %{redirect_url}')
connects=(--write-out ' %{num_connects};')

expect_refusal 0 "--port N" --help
expect_refusal 2 "unknown option --bogus" --bogus
expect_refusal 2 "--port needs a number" --port=65536
expect_refusal 1 "port $port: it is taken" --port "$port"
expect_refusal 1 "absent" --port 0 --library "$work/absent$library_suffix"
# A copy, as the runner logs beside itself when it has no configuration.
cp "$bin/vlrunner$library_suffix" "$work/"
QuorlsMap='' expect_refusal 1 "no configuration: the variable QuorlsMap is not set" \
  --port 0 --library "$work/vlrunner$library_suffix"

expect variables "PUT;example.test;127.0.0.1;/a b;noted;" \
  "$(fetch -X PUT -H 'Host: example.test:81' -H 'X-Note: noted' "$url/a%20b?describe")"
expect redirect "302 http://localhost/elsewhere" "$(fetch "${brief[@]}" "$url?redirect")"
expect root "302 $url?demo" "$(fetch "${brief[@]}" "http://127.0.0.1:$port/?demo")"
expect "other path" "404 " "$(fetch "${brief[@]}" "${url}x")"
expect "error status" "500 " "$(fetch "${brief[@]}" "$url?error")"
expect_in "not HTTP" "HTTP/1.1 400 " "$(converse 'nonsense\r\n\r\n')"

expect keep-alive $'hello 1;500 VLBusy\n 0;he 0;hello 0;hello 1;' \
  "$(fetch "${connects[@]}" "$url?"{hello,custom,overlong,no-length,hello})"
expect "pipelined HEAD and GET" \
  $'HTTP/1.1 200 OK\nContent-Length: 3000000\n\nHTTP/1.1 200 OK\nContent-Length: 5\nConnection: close\n\nhello' \
  "$(converse "HEAD /vlrunner.dll?file HTTP/1.1\r\nX-File: $work/data\r\n\r\nGET /vlrunner.dll?hello HTTP/1.0\r\n\r\n")"

fetch -H "X-File: $work/data" "$url?file" | cmp - "$work/data" || fail "download"

# upload PRELOADED CURL_OPTIONS...
upload() {
  fetch --dump-header "$work/head" --data-binary "@$work/data" "${@:2}" "$url?echo" |
    cmp - "$work/data" || fail "upload with ${*:2}"
  expect_in "upload with ${*:2}" "X-Preloaded: $1" "$(<"$work/head")"
}
upload "49152 of 4294967295" -H 'Transfer-Encoding: chunked'
upload "49152 of 3000000" -H 'Expect: 100-continue'
expect_in "interim response" "HTTP/1.1 100 Continue" "$(<"$work/head")"
expect "small bodies" "abc 1;abc 0;" \
  "$(fetch "${connects[@]}" -H 'Transfer-Encoding: chunked' --data abc "$url?"{echo,echo})"
expect "unread body" "hello 1;hello 1;" \
  "$(fetch "${connects[@]}" -H 'Expect:' --data-binary "@$work/data" "$url?"{hello,hello})"

# Clients that vanish in a download and in an upload.
fetch -H "X-File: $work/large" "$url?file" 2>/dev/null | head -c 1 >/dev/null || true
exec {socket}<>"/dev/tcp/127.0.0.1/$port"
printf 'POST /vlrunner.dll?echo HTTP/1.1\r\nContent-Length: 99999\r\n\r\n%60000s' >&$socket
exec {socket}>&-

# One that stalls must not keep the host from stopping.
exec {stalled}<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /vlrunner.dll?file HTTP/1.1\r\nX-File: %s\r\n\r\n' "$work/large" >&$stalled
read -r -u $stalled

# Pending requests outnumber the workers, and are answered when the host stops.
fetch --parallel --parallel-immediate --no-progress-meter "$url/[1-40]?park" >"$work/parked" &
eventually parked 40
stop vlhost 0
wait $!
expect "answers at the end" 40 "$(grep -c VLBusy "$work/parked")"

start_host test_extension
fetch "$url?two-heads" >/dev/null
stop vlhost 3
expect_in "breach" "(GET /vlrunner.dll?two-heads): a second response" "$(<"$work/vlhost.log")"
