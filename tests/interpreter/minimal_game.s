; The smallest game: a game object whose start method returns at once.
selector name 20
selector language 84
selector play 39
script 0
export Game
class GameClass 0 none
  prop language 0
end
object Game GameClass
  method play start
end
start:
  ret
