(script# 2)
IF 0 (x ELIF TWO
(procedure (f a &tmp [b 2]) (while 1 (breakif a) (= [b 1] "s_\41") (return (mod -7 3))))
ENDIF
