-- A one-argument method of an object, 10,000 sends a hundred times.
local Counter = {}
Counter.__index = Counter
function Counter:add(n)
    self.v = self.v + n
    return self.v
end
local c = setmetatable({v = 0}, Counter)
for _ = 1, tonumber(arg[1] or "100") do
    for _ = 1, 10000 do c:add(1) end
end
print(c.v % 65536)
