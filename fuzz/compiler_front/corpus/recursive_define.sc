(script# 1)
(define A (+ A 1))
(procedure (f) A)
