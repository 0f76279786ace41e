-- s = (s * 7 + i) mod 1009, 10,000 values of i, a thousand times.
local s = 0
for _ = 1, tonumber(arg[1] or "1000") do
    for i = 0, 9999 do s = (s * 7 + i) % 1009 end
end
print(s)
