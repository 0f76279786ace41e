(script# 1)
(define A (+ A script# 1)
(define A (+ A 1)p’ÜßÎÖ1)p’ÜßÎÖõ×™) A)
