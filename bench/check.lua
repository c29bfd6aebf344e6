-- For wrk: checks every response, since wrk itself takes a situation page for a success. The last
-- line of output is: right responses a second, median latency in microseconds, failed requests.
local threads = {}
wrong = 0

function setup(thread)
  table.insert(threads, thread)
end

function response(status, headers, body)
  if status ~= 200 or #body ~= 1024 then wrong = wrong + 1 end
end

function done(summary, latency)
  local errors = summary.errors
  local right = summary.requests
  for _, thread in ipairs(threads) do right = right - thread:get("wrong") end
  local failed = summary.requests - right + errors.connect + errors.read + errors.write + errors.timeout
  print(string.format("%f %f %d", right / summary.duration * 1e6, latency:percentile(50), failed))
end
