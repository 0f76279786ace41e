(define BIG 300)
(define [x] 1
