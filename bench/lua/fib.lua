-- Recursive fib(25), ten times.
local function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end
local n, r = tonumber(arg[1] or "25"), 0
for _ = 1, tonumber(arg[2] or "10") do r = fib(n) end
print(r % 65536)
