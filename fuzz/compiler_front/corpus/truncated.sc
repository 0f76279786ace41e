(script# 4)
(local [a 0] b)
(public
