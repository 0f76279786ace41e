; A small script for the pinned listing: a class with a text property,
; an instance, a public procedure, an object address and a near text.
(script# 5)
(public
	start 0
	door 1
)
(local
	count = 3
)
(class Thing of RootObj
	(properties
		label "a thing"
		size 4
	)
	(methods
		init
	)
	(method (init)
		(= size (+ size 1))
		(return self)
	)
)
(instance door of Thing
	(properties
		label "the door"
	)
)
(procedure (helper a b)
	(return a)
)
(procedure (start &tmp t)
	(= t door)
	(door init:)
	(while (< count 10)
		(++ count)
	)
	(return (helper t "near"))
)
