#!/usr/bin/env bash
# Uploads and commands from the real curl, through vlhost, the runner, vlhub and vlapp.
source "$(dirname "$0")/../support/programs.sh"
source "$(dirname "$0")/../../scripts/demo-config.sh"

demo_config "$work" "$bin/vlrunner$library_suffix"
sed -i 's/TimeoutSec value="5"/TimeoutSec value="600"/' "$work"/config/*/*/*/VLCentralInfo.xml
start vlhub
start vlapp
start_host vlrunner
expect version $'\xEF\xBB\xBFv3.274' "$(fetch "$url?r:vers")"

cd "$work"
foreign='Größe 日本.bin'
: >empty
printf 'a\r\n--\r\n\0\xFF\r\n' >"$foreign"
head -c 3000000 /dev/urandom >large

form=(--form 'a&b=1 + é' --form f=@large --form e=@empty --form "g=@$foreign;type=a/b")
for framing in 'Expect:' 'Expect: 100-continue' 'Transfer-Encoding: chunked'; do
  fetch -H "$framing" "${form[@]}" "$url?demo:upload::1" | cmp - large || fail "large, $framing"
  fetch -H "$framing" "${form[@]}" "$url?demo:upload::2" | cmp - "$foreign" || fail "small, $framing"
done

request=$(fetch "${form[@]}" "$url?demo:echo")
expect_in field $'[Form Literal]\r\na&b=1 + é\r\n\r\n[Form File]\r\nf=[' "$request"
expect_in "large file" $'_large] 3000000 application/octet-stream [large]\r\ng=[' "$request"
expect_in "small file" "_$foreign] 11 a/b [$foreign]"$'\r\n[' "$request"

# The loopback network has more addresses than the administrator's.
expect_in stranger "Access denied" \
  "$(fetch --interface 127.0.0.2 -H 'Host: localhost' "$url?r:covervlapp:demo")"

expect_in cover "Hub has been asked to cover demo." "$(fetch "$url?r:covervlapp:demo")"
eventually grep -q '^vlhub: COVER^ demo^ ' vlhub.log
expect_in "cover page" "Reason: unknown; command from ip#127.0.0.1" "$(fetch "$url?demo:hello")"
expect_in uncover "Hub has been asked to uncover demo." "$(fetch "$url?r:uncovervlapp:demo")"
eventually grep -q '^vlhub: UNCOVER^ demo^ ' vlhub.log
expect "served again" "200 1024" \
  "$(fetch --output /dev/null --write-out '%{http_code} %{size_download}' "$url?demo:hello")"

stop vlhost 0
